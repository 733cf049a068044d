"""The preview page as a designer's daily review tool, in a real headless
Chromium: each case is one thing the page does, run with `--case NAME`, and
each keeps screenshots as artifacts to look at.

  layout    a phone's width and a wide desktop: no sideways scroll, the
            controls reachable, the pictures at their size or true size
  variants  a grid of 4 devices x 2 directions x 3 instants, each cell's
            picture the one `render` draws, a reference row
  link      a link copied from the page reproduces the frame in another
            browser; the still mode is ready for a headless screenshot
  fields    fields made from the schema edit the JSON and the pictures;
            Save replaces the served file
  errors    a document that does not decode dims the pictures; a finding
            chosen is outlined on its text; the inspector; guides per picture
  overlay   a screenshot offset by a known amount, dropped on a picture, and
            a golden from serve --compare
  context   in context is a choice of each cell
  quality   axe-core finds no WCAG A or AA violation; the page works from
            the keyboard
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(__file__))
from preview_support import (DESKTOP, PHONE, Served, add_arguments, after, axe, browser, click,  # noqa: E402
                             no_horizontal_scroll, open_page, ready, screenshot, severe_logs, wait)

SLUGS = ["lock-screen", "expanded", "compact", "minimal"]
DEVICES = ["iPhone 15 Pro", "iPhone SE", "iPhone 16 Pro Max", "iPad Air 13-inch"]
AT = "2026-12-16T15:05:00Z"


def example(args, name):
    return os.path.join(args.examples, name)


def grid_query(devices, directions, instants, extra=""):
    vary = ";".join([
        "device:" + "|".join(urllib.parse.quote(d) for d in devices),
        "layoutDirection:" + "|".join(directions),
        "instant:" + "|".join(instants)])
    return f"?vary={urllib.parse.quote(vary, safe=':|;%')}&rowsBy=device&at={AT}{extra}"


# Each read is one script: the page replaces its pictures with every frame.
def figure_alt(driver, slug, cell=0):
    return driver.execute_script(
        "const img = document.querySelector(`[data-cell=\"${arguments[1]}\"] figure[data-presentation=\"${arguments[0]}\"] img.base`);"
        "return img ? img.alt : null;", slug, cell)


def set_editor(driver, text):
    driver.execute_script(
        "const e = document.getElementById('editor'); e.value = arguments[0];"
        "e.dispatchEvent(new Event('input', {bubbles: true}));", text)


def cell_png(driver, cell, slug):
    """The PNG the page's own request for a cell's picture answers."""
    return base64.b64decode(driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "post('/api/render', cellBody(cells[arguments[0]], {format: 'png', presentation: arguments[1], scale: 3, layers: false, inspect: false}))"
        ".then((r) => r.arrayBuffer()).then((b) => { let s = ''; const a = new Uint8Array(b);"
        " for (let i = 0; i < a.length; i += 0x8000) s += String.fromCharCode(...a.subarray(i, i + 0x8000)); done(btoa(s)); });",
        cell, slug))


# --- layout ------------------------------------------------------------------

def case_layout(args):
    with Served(args, example(args, "scenario-ends-cleanly.json")) as served:
        for size in (PHONE, DESKTOP):
            driver = browser(args, size)
            try:
                open_page(driver, served.url + f"?at=2026-12-16T16:30:00Z")
                no_horizontal_scroll(driver)
                name = f"{size[0]}x{size[1]}"
                screenshot(driver, args, f"layout-{name}")
                canvas, panel = driver.execute_script(
                    "return [document.getElementById('canvas').getBoundingClientRect().toJSON(),"
                    " document.getElementById('panel').getBoundingClientRect().toJSON()]")
                # Canvas first: above the controls on a phone, left of them on a desktop.
                if size == PHONE:
                    assert canvas["bottom"] <= panel["top"] + 1, (canvas, panel)
                else:
                    assert canvas["right"] <= panel["left"] + 1 and canvas["top"] <= panel["top"] + 1, (canvas, panel)
                # Every control of the panel is on the page, none beyond its width.
                outside = driver.execute_script(
                    "return [...document.querySelectorAll('#panel :is(button, select, input, textarea, summary)')]"
                    ".filter((e) => e.offsetParent !== null).map((e) => [e.id || e.textContent.slice(0, 20), e.getBoundingClientRect().toJSON()])"
                    ".filter(([, r]) => r.left < -1 || r.right > window.innerWidth + 1)")
                assert not outside, outside
                # The skip link brings the controls into view.
                driver.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
                driver.switch_to.active_element.send_keys(Keys.ENTER)
                wait(driver).until(lambda d: d.execute_script(
                    "const r = document.getElementById('panel').getBoundingClientRect(); return r.top < window.innerHeight && r.bottom > 0;"))
                width = driver.execute_script(
                    "return document.querySelector('figure[data-presentation=\"lock-screen\"] img.base').getBoundingClientRect().width")
                if size == DESKTOP:
                    # At their size: a point is a pixel.
                    assert abs(width - 393) < 0.5, width
                else:
                    assert width <= size[0], width
                    # True size: 1 pt = 1 px, the picture scrolls within its figure, never the page.
                    after(driver, lambda: Select(driver.find_element(By.ID, "zoom")).select_by_value("true"))
                    width = driver.execute_script(
                        "return document.querySelector('figure[data-presentation=\"lock-screen\"] img.base').getBoundingClientRect().width")
                    assert abs(width - 393) < 0.5, width
                    no_horizontal_scroll(driver)
                    driver.execute_script("window.scrollTo(0, 0)")
                    screenshot(driver, args, f"layout-{name}-true-size")
                assert not severe_logs(driver), severe_logs(driver)
            finally:
                driver.quit()


# --- variants ----------------------------------------------------------------

def render_files(args, document, device, direction, at, out):
    subprocess.run([args.binary, "render", document, "--device", device, "--layout-direction", direction,
                    "--now", at, "--out", out], check=False, capture_output=True, timeout=60)
    return {name[:-4]: open(os.path.join(out, name), "rb").read() for name in os.listdir(out)
            if name.endswith(".png") and name != "overview.png"}


def case_variants(args):
    with Served(args, example(args, "offer-state.json")) as served:
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + grid_query(DEVICES, ["ltr", "rtl"], ["live", "30s", "ended"]))
            cells = driver.execute_script(
                "return cells.map((c) => ({values: c.values, label: c.element.querySelector('h3').textContent,"
                " instant: cellBody(c).at, figures: [...c.figures.values()].map((f) => [f.slug, f.element.dataset.shown])}))")
            assert len(cells) == 24, len(cells)
            rows = driver.execute_script("return [...document.querySelectorAll('.grid-row > h2')].map((h) => h.textContent)")
            assert rows == DEVICES, rows
            for i, cell in enumerate(cells):
                values = cell["values"]
                direction = "right to left" if values["layoutDirection"] == "rtl" else "left to right"
                assert direction in cell["label"], cell
                # Every cell draws the lock screen; a picture not shown says why.
                shown = dict(cell["figures"])
                assert shown.get("lock-screen") == "true", cell
                alt = figure_alt(driver, "lock-screen", i)
                if values["instant"] == "30s":
                    assert "0:30" in alt, alt
                if values["instant"] == "ended":
                    assert "Offer ended" in alt, alt
            # Each cell's picture is the one render draws with its settings.
            scratch = tempfile.mkdtemp(prefix="offer-render-")
            document = os.path.join(scratch, "state.json")
            with open(example(args, "offer-state.json"), encoding="utf-8") as source, open(document, "w") as copy:
                copy.write(source.read())
            compared = 0
            for i, cell in enumerate(cells):
                values = cell["values"]
                out = os.path.join(scratch, str(i))
                drawn = render_files(args, document, values["device"], values["layoutDirection"], cell["instant"], out)
                for slug, flag in cell["figures"]:
                    if flag != "true":
                        continue
                    assert slug in drawn, (slug, sorted(drawn))
                    assert cell_png(driver, i, slug) == drawn[slug], f"cell {i} {slug} differs from render's"
                    compared += 1
            assert compared >= 24 * 2, compared
            # A row pinned as the reference: drawn first, and every other cell says whether its
            # texts differ from the cell of its column there.
            after(driver, lambda: Select(driver.find_element(By.ID, "reference")).select_by_value("row:iPhone SE"))
            rows = driver.execute_script("return [...document.querySelectorAll('.grid-row > h2')].map((h) => h.textContent)")
            assert rows[0] == "iPhone SE (the reference)" and rows[1:] == [d for d in DEVICES if d != "iPhone SE"], rows
            statuses = driver.execute_script("return cells.filter((c) => !c.reference).map((c) => [c.values.device, c.status.textContent])")
            assert all("reference" in s for _, s in statuses), statuses
            # The SE has no island: a phone with one shows pictures it does not.
            assert any(d == "iPhone 15 Pro" and "texts differ" in s and "Compact" in s for d, s in statuses), statuses
            # A column instead: the first of each row is the one every other in the row is compared with.
            after(driver, lambda: Select(driver.find_element(By.ID, "reference")).select_by_value("column:right to left · ended"))
            firsts = driver.execute_script("return [...document.querySelectorAll('.cells')].map((c) => c.firstChild.querySelector('h3').textContent)")
            assert firsts == ["right to left · ended"] * 4, firsts
            no_horizontal_scroll(driver)
            screenshot(driver, args, "variants-1440x900")
            driver.set_window_size(*PHONE)
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": False})
            time.sleep(0.3)
            no_horizontal_scroll(driver)
            screenshot(driver, args, "variants-390x844")
            assert not severe_logs(driver), severe_logs(driver)
        finally:
            driver.quit()


# --- link and still mode -----------------------------------------------------

def frame_of(driver):
    return driver.execute_script(
        "return {editor: document.getElementById('editor').value, instant: document.getElementById('instant').textContent,"
        " cells: cells.map((c) => [c.fullLabel, [...c.figures.values()].map((f) => [f.slug, (f.stage.querySelector('img.base') || {}).alt || null,"
        " (f.stage.querySelector('img.base') || {}).naturalWidth || 0])])}")


def case_link(args):
    with Served(args, example(args, "offer-state.json")) as served:
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + f"?at={AT}")
            after(driver, lambda: Select(driver.find_element(By.ID, "setting-device")).select_by_value("iPhone SE"))
            after(driver, lambda: click(driver, driver.find_element(By.CSS_SELECTOR, '[data-dim="layoutDirection"][value="rtl"]')))
            after(driver, lambda: click(driver, driver.find_element(By.CSS_SELECTOR, '[data-dim="layoutDirection"][value="ltr"]')))
            field = driver.find_element(By.CSS_SELECTOR, '[data-path="/percentOffText"] input[type="text"]')
            after(driver, lambda: (field.clear(), field.send_keys("70% OFF")))
            after(driver, lambda: click(driver, driver.find_element(By.CSS_SELECTOR, '[data-cell="1"] .cell-tools button')))
            click(driver, driver.find_element(By.ID, "copy-link"))
            wait(driver).until(lambda d: d.find_element(By.ID, "link-status").text)
            link = driver.find_element(By.ID, "link").get_attribute("value")
            query = urllib.parse.parse_qs(urllib.parse.urlparse(link).query)
            assert query["device"] == ["iPhone SE"] and query["vary"] == ["layoutDirection:ltr|rtl"], query
            assert query["cells"] == ["1:c"] and "doc" in query and query["at"] == [AT], query
            before = frame_of(driver)
            assert "70% OFF" in before["editor"] and len(before["cells"]) == 2, before
        finally:
            driver.quit()
        # Opened in another browser, the link shows the same frame.
        other = browser(args, DESKTOP)
        try:
            open_page(other, link)
            again = frame_of(other)
            assert again == before, (again, before)
            assert other.execute_script("return cells[1].context") is True
        finally:
            other.quit()
        # The still mode: drawn once, the root marked ready, the canvas alone.
        still = browser(args, DESKTOP)
        try:
            open_page(still, link + "&still=1")
            assert still.execute_script("return getComputedStyle(document.getElementById('panel')).display") == "none"
            assert frame_of(still)["cells"] == before["cells"]
            selenium_shot = screenshot(still, args, "still-1440x900")
        finally:
            still.quit()
        # The documented one-line screenshot, with Chromium alone.
        out = os.path.join(args.artifacts, "preview-still-chromium.png")
        if os.path.exists(out):
            os.remove(out)
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run([args.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            f"--user-data-dir={profile}", f"--screenshot={out}", "--window-size=1440,900",
                            "--virtual-time-budget=20000", link + "&still=1"],
                           check=True, capture_output=True, timeout=120)
        compared = subprocess.run([args.binary, "compare", selenium_shot, out, "--max-differing", "1"],
                                  capture_output=True, text=True)
        assert compared.returncode == 0, f"the one-line screenshot is not the page drawn: {compared.stdout}{compared.stderr}"


# --- fields ------------------------------------------------------------------

def case_fields(args):
    with Served(args, example(args, "offer-state.json")) as served:
        os.chmod(served.path, 0o640)
        inode = os.stat(served.path).st_ino
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + f"?at={AT}")
            # A text field for each text, a date and time for each date.
            kinds = driver.execute_script(
                "return Object.fromEntries([...document.querySelectorAll('#fields .field')].map((f) =>"
                " [f.dataset.path, [...f.querySelectorAll('input, select')].map((i) => i.type || i.tagName)]))")
            assert "text" in kinds["/percentOffText"] and "text" in kinds["/perWeekText"], kinds
            assert "datetime-local" in kinds["/startedAt"] and "datetime-local" in kinds["/endsAt"], kinds
            field = driver.find_element(By.CSS_SELECTOR, '[data-path="/percentOffText"] input[type="text"]')
            after(driver, lambda: (field.clear(), field.send_keys("70% OFF")))
            assert json.loads(driver.find_element(By.ID, "editor").get_attribute("value"))["percentOffText"] == "70% OFF"
            assert "70% OFF" in figure_alt(driver, "lock-screen")
            # "Ends in" from the clock: 30 s left.
            ends = driver.find_element(By.XPATH, '//div[@data-path="/endsAt"]//button[text()="30 s left"]')
            after(driver, lambda: click(driver, ends))
            assert "0:30" in figure_alt(driver, "lock-screen"), figure_alt(driver, "lock-screen")
            # A copy to try: the long German text in every content state.
            after(driver, lambda: click(driver, driver.find_element(By.XPATH, '//div[@id="presets"]/button[text()="long German"]')))
            assert "RABATT" in json.loads(driver.find_element(By.ID, "editor").get_attribute("value"))["percentOffText"]
            screenshot(driver, args, "fields-1440x900")
            # Save: the served file replaced by the editor's text, with its mode.
            text = driver.find_element(By.ID, "editor").get_attribute("value")
            click(driver, driver.find_element(By.ID, "save"))
            wait(driver).until(lambda d: "saved" in d.find_element(By.ID, "save-status").text)
            with open(served.path, encoding="utf-8") as saved:
                assert saved.read() == text
            assert os.stat(served.path).st_mode & 0o777 == 0o640
            assert os.stat(served.path).st_ino != inode, "the file was written in place, not replaced"
            assert not [n for n in os.listdir(served.workdir) if n.startswith(".")], os.listdir(served.workdir)
            # And the page follows the file as before.
            with open(served.path + ".new", "w", encoding="utf-8") as out:
                out.write(text.replace("RABATT", "NACHLASS"))
            os.replace(served.path + ".new", served.path)
            wait(driver).until(lambda d: "NACHLASS" in d.find_element(By.ID, "editor").get_attribute("value"))
            # A push payload's aps fields.
            with open(example(args, "push-update.json"), encoding="utf-8") as push:
                after(driver, lambda: set_editor(driver, push.read()))
            click(driver, driver.find_element(By.ID, "tab-fields"))
            paths = driver.execute_script("return [...document.querySelectorAll('#fields .field')].map((f) => f.dataset.path)")
            for path in ["/aps/event", "/aps/timestamp", "/aps/stale-date", "/aps/content-state/percentOffText"]:
                assert path in paths, paths
            assert driver.find_element(By.CSS_SELECTOR, '[data-path="/aps/event"] select').get_attribute("value") == "update"
            screenshot(driver, args, "fields-payload-1440x900")
        finally:
            driver.quit()


# --- errors, findings, inspector, guides --------------------------------------

def case_errors(args):
    with Served(args, example(args, "offer-state.json")) as served:
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + f"?at={AT}")
            good = driver.find_element(By.ID, "editor").get_attribute("value")
            # A finding chosen is outlined on the very text it names.
            button = driver.find_element(By.XPATH, '//figure[@data-presentation="lock-screen"]//button[contains(., "a11y.contrast") and contains(., "50% OFF")]')
            click(driver, button)
            boxes = driver.execute_script(
                "const f = cells[0].figures.get('lock-screen'), k = pointScale(f);"
                "const view = f.bare.views.find((v) => v.text === '50% OFF');"
                "const stage = f.stage.getBoundingClientRect();"
                "return {view: view.frame.map((n) => n * k), boxes: [...f.marks.querySelectorAll('.box')].map((b) => {"
                " const r = b.getBoundingClientRect(); return [r.left - stage.left, r.top - stage.top, r.width, r.height]; })}")
            assert boxes["boxes"], boxes
            assert any(all(abs(a - b) <= 1.5 for a, b in zip(box, boxes["view"])) for box in boxes["boxes"]), boxes
            # The inspector: the view under the pointer, its frame, padding and font.
            stage = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .figure-stage')
            x, y, w, h = boxes["view"]
            ActionChains(driver).move_to_element_with_offset(stage, 0, 0).perform()
            size = stage.size
            ActionChains(driver).move_to_element_with_offset(stage, int(x + w / 2 - size["width"] / 2), int(y + h / 2 - size["height"] / 2)).perform()
            inspector = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .inspector')
            wait(driver).until(lambda d: "50% OFF" in inspector.text)
            assert "font" in inspector.text and "frame" in inspector.text, inspector.text
            screenshot(driver, args, "errors-finding-and-inspector-1440x900")
            # Guides on one picture, not on the others.
            after(driver, lambda: click(driver, driver.find_element(By.XPATH, '//figure[@data-presentation="compact"]//button[text()="Guides"]')))
            # Magenta pixels, which only the guides draw, on each picture shown.
            magenta = driver.execute_script(
                "return Object.fromEntries([...cells[0].figures.values()].filter((f) => cells[0].bases[f.slug]).map((f) => {"
                " const img = cells[0].bases[f.slug].img, c = document.createElement('canvas');"
                " c.width = img.naturalWidth; c.height = img.naturalHeight; const g = c.getContext('2d'); g.drawImage(img, 0, 0);"
                " const p = g.getImageData(0, 0, c.width, c.height).data; let n = 0;"
                " for (let i = 0; i < p.length; i += 4) if (p[i] > 180 && p[i + 1] < 90 && p[i + 2] > 180 && p[i] - p[i + 1] > 120) n++;"
                " return [f.slug, n > 20]; }))")
            assert magenta["compact"] and not magenta["lock-screen"] and not magenta["expanded"], magenta
            # A document that does not decode: the pictures dimmed and marked, the field told.
            after(driver, lambda: set_editor(driver, good.replace('"endsAt": 819133200', '"endsAt": "soon"')))
            assert driver.execute_script("return document.getElementById('canvas').classList.contains('outdated')")
            assert driver.find_element(By.ID, "outdated").is_displayed()
            opacity = driver.execute_script("return getComputedStyle(document.querySelector('.figure-stage img.base')).opacity")
            assert float(opacity) < 0.5, opacity
            click(driver, driver.find_element(By.ID, "tab-fields"))
            assert "payload.typeMismatch" in driver.find_element(By.ID, "editor-error").text
            screenshot(driver, args, "errors-outdated-1440x900")
            after(driver, lambda: set_editor(driver, good))
            assert not driver.execute_script("return document.getElementById('canvas').classList.contains('outdated')")
            assert not driver.find_element(By.ID, "outdated").is_displayed()
        finally:
            driver.quit()


# --- a screenshot and a golden over our picture ----------------------------------

def case_overlay(args):
    goldens = tempfile.mkdtemp(prefix="offer-goldens-")
    subprocess.run([args.binary, "render", example(args, "offer-state.json"), "--now", AT, "--out", goldens],
                   check=False, capture_output=True, timeout=60)
    with Served(args, example(args, "offer-state.json"), ["--compare", goldens]) as served:
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + f"?at={AT}")
            # Our own picture moved 6 px right and 4 px down, as a screenshot taken off by that much.
            driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "(async () => {"
                " const r = await post('/api/render', cellBody(cells[0], {format: 'png', presentation: 'lock-screen', scale: 3, layers: false, inspect: false}));"
                " const bitmap = await createImageBitmap(await r.blob());"
                " const canvas = document.createElement('canvas'); canvas.width = bitmap.width + 6; canvas.height = bitmap.height + 4;"
                " const g = canvas.getContext('2d'); g.fillStyle = '#000'; g.fillRect(0, 0, canvas.width, canvas.height); g.drawImage(bitmap, 6, 4);"
                " const blob = await new Promise((ok) => canvas.toBlob(ok, 'image/png'));"
                " const transfer = new DataTransfer(); transfer.items.add(new File([blob], 'phone.png', {type: 'image/png'}));"
                " const stage = cells[0].figures.get('lock-screen').stage;"
                " stage.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true, cancelable: true}));"
                " stage.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));"
                " done(); })();")
            verdict = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .overlay-tools .verdict')
            wait(driver).until(lambda d: "differ" in verdict.text)
            assert "most at the text" in verdict.text or "most at" in verdict.text, verdict.text
            result = driver.execute_script("return cells[0].figures.get('lock-screen').overlay.result")
            assert result["offset"] == [0, 0] and result["scale"] == 3 and result["most"]["what"], result
            # The difference view: the screenshot blended over ours shows the offset.
            Select(driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .overlay-tools select')).select_by_value("difference")
            screenshot(driver, args, "overlay-offset-1440x900")
            Select(driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .overlay-tools select')).select_by_value("marked")
            assert driver.execute_script("return cells[0].figures.get('lock-screen').shot.src").startswith("data:image/png")
            screenshot(driver, args, "overlay-marked-1440x900")
            # Nudged back by the known amount, it holds.
            for name, times in (("Nudge left a pixel", 6), ("Nudge up a pixel", 4)):
                button = driver.find_element(By.CSS_SELECTOR, f'figure[data-presentation="lock-screen"] button[aria-label="{name}"]')
                for _ in range(times):
                    click(driver, button)
            wait(driver).until(lambda d: verdict.text.startswith("Holds"))
            assert "-6, -4" in verdict.text, verdict.text
            # The golden render wrote, laid over the same picture, holds.
            click(driver, driver.find_element(By.XPATH, '//figure[@data-presentation="compact"]//button[text()="Golden"]'))
            golden = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="compact"] .overlay-tools .verdict')
            wait(driver).until(lambda d: golden.text.startswith("Holds"))
            screenshot(driver, args, "overlay-golden-1440x900")
        finally:
            driver.quit()


# --- in context per cell -------------------------------------------------------

def case_context(args):
    with Served(args, example(args, "offer-state.json")) as served:
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + f"?at={AT}&vary=layoutDirection:ltr|rtl")
            widths = lambda: driver.execute_script(
                "return cells.map((c) => c.figures.get('lock-screen').stage.querySelector('img.base').naturalWidth)")
            bare = widths()
            after(driver, lambda: click(driver, driver.find_element(By.CSS_SELECTOR, '[data-cell="1"] .cell-tools button')))
            shown = widths()
            assert shown[0] == bare[0] and shown[1] > bare[1], (bare, shown)
            assert driver.execute_script("return [cells[0].context, cells[1].context]") == [False, True]
            assert "cells=1%3Ac" in driver.current_url, driver.current_url
            screenshot(driver, args, "context-1440x900")
        finally:
            driver.quit()


# --- quality -------------------------------------------------------------------

def case_quality(args):
    with Served(args, example(args, "scenario-ends-cleanly.json")) as served:
        audits = [(PHONE, False, "?at=2026-12-16T16:30:00Z"), (DESKTOP, False, "?at=2026-12-16T16:30:00Z"),
                  (DESKTOP, True, grid_query(DEVICES[:2], ["ltr", "rtl"], ["live"])), (PHONE, True, "")]
        for size, dark, query in audits:
            driver = browser(args, size, dark)
            try:
                open_page(driver, served.url + query)
                # A finding chosen and the error banner shown are audited too.
                driver.execute_script("const b = document.querySelector('button[data-finding]'); if (b) b.click();")
                violations = axe(driver, args)
                assert not violations, f"{size} dark={dark}: {json.dumps(violations, indent=1)}"
                after(driver, lambda: set_editor(driver, '{"startedAt": "soon"}'))
                violations = axe(driver, args)
                assert not violations, f"{size} dark={dark}, refused: {json.dumps(violations, indent=1)}"
                screenshot(driver, args, f"quality-{size[0]}x{size[1]}{'-dark' if dark else ''}")
            finally:
                driver.quit()
        # From the keyboard alone: every kind of control is reached by Tab, and works.
        driver = browser(args, DESKTOP)
        try:
            open_page(driver, served.url + "?at=2026-12-16T16:30:00Z")
            reached = []
            body = driver.find_element(By.TAG_NAME, "body")
            body.click()
            for _ in range(400):
                ActionChains(driver).send_keys(Keys.TAB).perform()
                reached.append(driver.execute_script(
                    "const e = document.activeElement; return [e.id, e.tagName, e.className, e.dataset.finding !== undefined ? 'finding' : '',"
                    " (e.textContent || '').slice(0, 20)].join('|');"))
            text = "\n".join(reached)
            for wanted in ["copy-link|", "play|", "slider|", "setting-device|", "tab-json|", "|BUTTON|toggle||In context",
                           "Guides", "figure-stage", "|finding|"]:
                assert wanted in text, f"Tab never reaches {wanted}:\n{text}"
            assert "shot-file" not in text
            # The focus is always seen.
            outline = driver.execute_script("document.getElementById('play').focus(); return getComputedStyle(document.activeElement).outlineStyle")
            assert outline != "none", outline
            # Space on a toggle, arrows on a picture, Enter on a finding, arrows on the clock.
            toggle = driver.find_element(By.CSS_SELECTOR, '[data-cell="0"] .cell-tools button')
            after(driver, lambda: toggle.send_keys(Keys.SPACE))
            assert toggle.get_attribute("aria-pressed") == "true"
            after(driver, lambda: toggle.send_keys(Keys.SPACE))
            stage = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .figure-stage')
            stage.send_keys(Keys.ARROW_RIGHT)
            stage.send_keys(Keys.ARROW_RIGHT)
            assert "frame" in driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] .inspector').text
            finding = driver.find_element(By.CSS_SELECTOR, 'figure[data-presentation="lock-screen"] button[data-finding]')
            finding.send_keys(Keys.ENTER)
            assert finding.get_attribute("aria-pressed") == "true"
            assert driver.execute_script("return cells[0].figures.get('lock-screen').marks.querySelectorAll('.box').length") > 0
            before = driver.find_element(By.ID, "instant").text
            after(driver, lambda: driver.find_element(By.ID, "slider").send_keys(Keys.ARROW_RIGHT))
            assert driver.find_element(By.ID, "instant").text != before
            screenshot(driver, args, "quality-keyboard-1440x900")
        finally:
            driver.quit()


CASES = {"layout": case_layout, "variants": case_variants, "link": case_link, "fields": case_fields,
         "errors": case_errors, "overlay": case_overlay, "context": case_context, "quality": case_quality}


def main():
    parser = argparse.ArgumentParser()
    add_arguments(parser)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](args)
    print(f"preview page, {args.case}: as it should be")


if __name__ == "__main__":
    sys.exit(main())
