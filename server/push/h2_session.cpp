#include "server/push/h2_session.hpp"

#include "simulator/input/payload.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace server::push {

// A request's stream, named for this file only (a unity build joins files).
namespace h2_session {

struct Stream {
  // When its request began, then when it was answered: a stall is measured
  // from the later.
  std::chrono::steady_clock::time_point since;
  bool answered = false;
  // Whole and handed to the session, its answer still to come: the session
  // answers in its turn, so no deadline of the stream's own runs meanwhile.
  bool awaiting = false;
  bool reset = false;
  // Refused for the connection's share of memory: nothing more is kept.
  bool refused = false;
  // What it counts against that share.
  std::size_t held = 0;
  Request request = {};
  std::size_t headerBytes = 0;
  std::size_t headerCount = 0;
  std::string answerBody = {};
  std::size_t answerSent = 0;
};

std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

} // namespace h2_session
using h2_session::Stream;
using h2_session::view;

struct H2Session::Impl {
  Impl(ProviderApi& api, SessionLimits limits, std::function<Clock::time_point()> now)
      : api(api), limits(limits), now(now ? std::move(now) : [] { return Clock::now(); }) {}
  ProviderApi& api;
  SessionLimits limits;
  std::function<Clock::time_point()> now;
  std::uint64_t requests = 0;
  // What the requests not yet whole keep, together.
  std::size_t held = 0;
  ConnectionState connection;
  nghttp2_session* session = nullptr;
  std::map<std::int32_t, Stream> streams;

  Stream* streamOf(std::int32_t id) {
    const auto it = streams.find(id);
    return it == streams.end() ? nullptr : &it->second;
  }

  // Counts `bytes` more kept for the stream's request; past the
  // connection's share the stream is refused instead, and what it kept goes.
  bool hold(std::int32_t id, Stream& stream, std::size_t bytes) {
    if (held + bytes <= limits.heldBytes) {
      held += bytes;
      stream.held += bytes;
      return true;
    }
    release(stream);
    stream.request = Request{};
    stream.refused = stream.reset = true;
    // Not acted on, so the client may send it again once others are done.
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
    return false;
  }

  void release(Stream& stream) {
    held -= stream.held;
    stream.held = 0;
  }

  H2Session::Later later;

  void respond(std::int32_t id, Stream& stream) {
    if (stream.refused) return;
    release(stream);
    ++requests;
    stream.awaiting = true;
    Request request = std::move(stream.request);
    stream.request = Request{};
    request.stream = id;
    Reply reply;
    if (later) {
      reply = [later = later, id](Answer answer) {
        later([id, answer = std::move(answer)](H2Session& session) mutable { session.answer(id, std::move(answer)); });
      };
    } else {
      reply = [this, id](Answer answer) { submit(id, std::move(answer)); };
    }
    try {
      api.handle(request, connection, std::move(reply));
    } catch (const std::exception&) {
      // What the service answers when it fails itself.
      submit(id, Answer{500, {{"content-type", "application/json"}}, R"({"reason":"InternalServerError"})"});
    }
  }

  void submit(std::int32_t id, Answer answer) {
    Stream* found = streamOf(id);
    if (found == nullptr || found->reset) return; // reset meanwhile, by the client or a deadline
    Stream& stream = *found;
    stream.awaiting = false;
    stream.answered = true;
    stream.since = now();
    if (answer.close == Answer::Close::refuse) {
      stream.reset = true;
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
      return;
    }
    if (answer.close == Answer::Close::goAway) {
      // The streams before this one are answered; this one and those after
      // are not taken, and the client sends them again on a new connection.
      const std::string data = R"({"reason":")" + answer.goAwayReason + R"("})";
      nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, std::max(0, id - 2), NGHTTP2_NO_ERROR,
                            reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      stream.reset = true;
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
      return;
    }
    const std::string status = std::to_string(answer.status);
    std::vector<nghttp2_nv> nv;
    const auto add = [&](const std::string& name, const std::string& value) {
      nv.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                              reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                              value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    const std::string statusName = ":status";
    add(statusName, status);
    for (const Header& h : answer.headers)
      add(h.name, h.value);
    stream.answerBody = std::move(answer.body);
    stream.answerSent = 0;
    if (stream.answerBody.empty()) {
      nghttp2_submit_response(session, id, nv.data(), nv.size(), nullptr);
      return;
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = [](nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                                std::uint32_t* flags, nghttp2_data_source* source, void*) -> ssize_t {
      Stream& s = *static_cast<Stream*>(source->ptr);
      const std::size_t n = std::min(length, s.answerBody.size() - s.answerSent);
      std::memcpy(buffer, s.answerBody.data() + s.answerSent, n);
      s.answerSent += n;
      if (s.answerSent == s.answerBody.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    nghttp2_submit_response(session, id, nv.data(), nv.size(), &provider);
  }
};

H2Session::H2Session(ProviderApi& api, SessionLimits limits, std::function<Clock::time_point()> now)
    : impl_(std::make_unique<Impl>(api, limits, std::move(now))) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) -> int {
        auto& self = *static_cast<Impl*>(user);
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
          self.streams.emplace(frame->hd.stream_id, Stream{.since = self.now()});
        return 0;
      });
  nghttp2_session_callbacks_set_on_header_callback(
      callbacks,
      [](nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
         const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* user) -> int {
        auto& self = *static_cast<Impl*>(user);
        Stream* stream = self.streamOf(frame->hd.stream_id);
        if (stream == nullptr || stream->refused) return 0;
        stream->headerBytes += nameLength + valueLength;
        // Over the caps, the stream is reset rather than its headers kept.
        if (stream->headerBytes > self.limits.headerBytes || ++stream->headerCount > self.limits.headers)
          return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        // A field costs its bytes and what keeping two strings takes.
        if (!self.hold(frame->hd.stream_id, *stream, nameLength + valueLength + 2 * sizeof(std::string))) return 0;
        const std::string_view n = view(name, nameLength), v = view(value, valueLength);
        if (n == ":method") {
          stream->request.method = v;
        } else if (n == ":path") {
          stream->request.path = v;
        } else if (!n.starts_with(":")) {
          // The payload limit is read before any of the body is kept.
          if (n == "content-length" && v.size() > 6) stream->request.bodyDropped = true;
          if (n == "content-length" && v.size() <= 6 &&
              simulator::overPushLimit(std::strtoul(std::string(v).c_str(), nullptr, 10)))
            stream->request.bodyDropped = true;
          stream->request.headers.push_back(Header{std::string(n), std::string(v)});
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      callbacks,
      [](nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t length,
         void* user) -> int {
        auto& self = *static_cast<Impl*>(user);
        Stream* stream = self.streamOf(id);
        if (stream == nullptr || stream->refused) return 0;
        Request& r = stream->request;
        r.bodyBytes += length;
        if (r.bodyDropped || simulator::overPushLimit(r.body.size() + length)) {
          r.bodyDropped = true;
          std::string().swap(r.body);
          return 0;
        }
        if (!self.hold(id, *stream, length)) return 0;
        r.body.append(reinterpret_cast<const char*>(data), length);
        return 0;
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      callbacks, [](nghttp2_session*, const nghttp2_frame* frame, void* user) -> int {
        auto& self = *static_cast<Impl*>(user);
        if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
            !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
          return 0;
        if (Stream* stream = self.streamOf(frame->hd.stream_id)) self.respond(frame->hd.stream_id, *stream);
        return 0;
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(
      callbacks, [](nghttp2_session*, std::int32_t id, std::uint32_t, void* user) -> int {
        auto& self = *static_cast<Impl*>(user);
        if (Stream* stream = self.streamOf(id)) self.release(*stream);
        self.streams.erase(id);
        return 0;
      });
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Streams past the advertised number are refused by the library itself.
  nghttp2_option_set_max_reserved_remote_streams(option, 0);
  nghttp2_session_server_new2(&impl_->session, callbacks, impl_.get(), option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, static_cast<std::uint32_t>(impl_->limits.streams)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(impl_->limits.headerBytes)},
  };
  nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, settings, std::size(settings));
}

H2Session::~H2Session() { nghttp2_session_del(impl_->session); }

bool H2Session::receive(std::string_view bytes) {
  const ssize_t read =
      nghttp2_session_mem_recv(impl_->session, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return read >= 0;
}

std::string H2Session::pending() {
  std::string out;
  for (;;) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(impl_->session, &data);
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  return out;
}

bool H2Session::finished() const {
  return nghttp2_session_want_read(impl_->session) == 0 && nghttp2_session_want_write(impl_->session) == 0;
}

std::size_t H2Session::openStreams() const { return impl_->streams.size(); }

void H2Session::goAway() { nghttp2_session_terminate_session(impl_->session, NGHTTP2_NO_ERROR); }

std::uint64_t H2Session::requests() const { return impl_->requests; }

void H2Session::answerLater(Later later) { impl_->later = std::move(later); }

void H2Session::answer(std::int32_t stream, Answer answer) { impl_->submit(stream, std::move(answer)); }

std::size_t H2Session::resetStalled(Clock::time_point begunBefore, Clock::time_point answeredBefore) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> stalled;
  for (auto& [id, stream] : impl_->streams) {
    if (stream.reset) continue;
    const std::size_t before = stalled.size();
    // A request never finished was not acted on, so the client may send it
    // again; an answer never taken was, and is only cancelled.
    if (stream.awaiting) continue;
    if (!stream.answered && stream.since < begunBefore) stalled.emplace_back(id, NGHTTP2_REFUSED_STREAM);
    if (stream.answered && stream.since < answeredBefore) stalled.emplace_back(id, NGHTTP2_CANCEL);
    stream.reset = stalled.size() != before;
  }
  // The streams close as the resets are sent, not here.
  for (const auto& [id, code] : stalled)
    nghttp2_submit_rst_stream(impl_->session, NGHTTP2_FLAG_NONE, id, code);
  return stalled.size();
}

} // namespace server::push
