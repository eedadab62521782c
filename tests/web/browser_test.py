"""web.browsers: the page itself, opened from file:// in headless Chromium
(through python3-selenium and chromium-driver) and in Firefox ESR (through
firefox_test.js, when its driver is installed; else skipped with a note),
against this build's Linux program: a machine picked, tables dropped, every
download compared byte for byte with the file the Linux program writes, the
map drawn (one mark per non-null vector, some checked at their place and
region), the keyboard reaching the marks, an error shown for a bad file, and
a dump of 2 GiB listed without the tab hanging.

Usage: browser_test.py LINUX_VEXTOOL WEB_BUILD [--corrupt]

--corrupt changes one byte of a download before its comparison, to show
that a differing download fails the test.
"""
# SPDX-License-Identifier: MIT

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

here = Path(__file__).resolve().parent
from node_differential import FORMATS, GIB2, Machine, Sized, linux_chain, linux_run, small_dos, write_input
from vextest.sample_pc import make_sample
from vextest.script import skip
from vextest.support import bounded
from web_common import need_page, web_environment

CHROMIUM, CHROMEDRIVER, FIREFOX = "/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/firefox-esr"
# The puppeteer-core that drives Firefox over WebDriver BiDi: the last 22.x,
# which the node here supports and which speaks to Firefox ESR 153. Where
# .ci/run installs it, unless VEXTOOL_WEB_TOOLS names another node_modules.
PUPPETEER_VERSION = "22.15.0"
WEB_TOOLS = Path(os.environ.get("VEXTOOL_WEB_TOOLS", here.parents[1] / ".cache" / "web-tools" / "node_modules"))
# Selenium from Debian's package, also for a Python that is not Debian's.
DEBIAN_PYTHON = "/usr/lib/python3/dist-packages"
WHOLE_RUN = 240  # every browser process is killed by then, whatever happens
WAIT = 20        # for one thing the page should do
MAP_LEFT, MAP_BYTES_PER_UNIT = 48, 64  # the map's geometry, as page.js draws it


class Fault(Exception):
    pass


def selenium():
    try:
        import selenium  # noqa: F401
    except ImportError:
        sys.path.append(DEBIAN_PYTHON)
    try:
        from selenium import webdriver
        return webdriver
    except ImportError:
        return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Expected:
    """What the Linux program writes for the sources the test gives the page."""

    def __init__(self, linux, work, sample):
        self.work = work
        d = work / "linux"
        d.mkdir()
        (d / "PC.IMG").write_bytes(sample)
        pc = Machine("PC.IMG", None)
        linux_run(linux, d, pc, "mem V.DAT")
        linux_run(linux, d, pc, "mem V.IVT")
        self.dat, self.ivt = (d / "V.DAT").read_bytes(), (d / "V.IVT").read_bytes()
        self.chains = {}
        for key, source in (("machine", {}), ("dat", {"V.DAT": self.dat}), ("ivt", {"V.IVT": self.ivt})):
            c = work / ("linux-" + key)
            c.mkdir()
            (c / "PC.IMG").write_bytes(sample)
            for name, data in source.items():
                (c / name).write_bytes(data)
            failed, listing, downloads = linux_chain(linux, c, pc, source)
            if failed:
                raise Fault(f"the Linux program failed on the {key}")
            self.chains[key] = (listing, downloads)
        # Tables beyond the usual, for TableTrials: their files and the
        # listing of those that list.
        self.tables = {"BIG.DAT": Sized(self.dat, GIB2), "D8.DAT": Sized(self.dat, 8 << 20),
                       "HUGE.IVT": Sized(self.ivt, GIB2), "Q.IVT": b"Int60=1234:5678\r\nQ\r\n",
                       "BAD.IVT": b"IntXY=0\r\n" * 100000}
        self.table_listings = {}
        for name in ("BIG.DAT", "D8.DAT"):
            write_input(d / name, self.tables[name])
            self.table_listings[name] = linux_run(linux, d, pc, f"{name} con")[1]
        code, self.empty_message = linux_run(linux, d, Machine("empty.img", None), "mem con")
        (d / "empty.img").write_bytes(b"")
        code, self.empty_message = linux_run(linux, d, Machine("empty.img", None), "mem con")
        sim = work / "linux-sim"
        sim.mkdir()
        linux_run(linux, sim, Machine(None, None), "mem SIM.DAT")
        self.sim_dat = (sim / "SIM.DAT").read_bytes()
        self.dos = small_dos((sim / "vextool" / "machine.img").read_bytes())
        (sim / "DOS.IMG").write_bytes(self.dos)
        self.dos_owners = linux_run(linux, sim, Machine("DOS.IMG", None), "vexmap")[1]
        # The page compares the last two sources: the simulated PC, then DOS.IMG.
        simulated = Machine(None, None)
        self.diff = linux_run(linux, sim, simulated, "vexmap mem DOS.IMG")[1]
        self.swapped_diff = linux_run(linux, sim, simulated, "vexmap DOS.IMG mem")[1]
        linux_run(linux, sim, simulated, "vexmap mem DOS.IMG UNDO.IVT")
        self.undo = (sim / "UNDO.IVT").read_bytes()


def vectors(dat):
    return [(int.from_bytes(dat[4 * n + 2:4 * n + 4], "little"), int.from_bytes(dat[4 * n:4 * n + 2], "little"))
            for n in range(256)]


class Chromium:
    """Headless Chromium through chromedriver, both started here in a
    session of their own and ended by the driver's process group."""

    def __init__(self, webdriver, profile, downloads):
        self.port = free_port()
        self.log = open(profile.parent / "chromedriver.log", "wb")
        self.driver_process = subprocess.Popen([CHROMEDRIVER, f"--port={self.port}"], start_new_session=True,
                                               stdout=self.log, stderr=subprocess.STDOUT)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for a in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                  "--window-size=1280,1600", "--disable-crash-reporter", "--disable-breakpad"):
            options.add_argument(a)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                                  "download.prompt_for_download": False})
        deadline = time.monotonic() + WAIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Fault("chromedriver did not start")
                time.sleep(0.1)
        self.driver = webdriver.Remote(f"http://127.0.0.1:{self.port}", options=options)
        # The files are on this machine: their paths go to the browser as they are.
        from selenium.webdriver.remote.file_detector import UselessFileDetector
        self.driver.file_detector = UselessFileDetector()
        self.driver.set_page_load_timeout(WAIT)
        self.driver.set_script_timeout(WAIT)
        # Downloads go into the directory without a question (chromedriver's
        # own command for a DevTools call: a remote session has no helper for it).
        self.driver.command_executor._commands["send_command"] = ("POST", "/session/$sessionId/chromium/send_command")
        self.driver.execute("send_command", {"cmd": "Browser.setDownloadBehavior",
                                             "params": {"behavior": "allow", "downloadPath": str(downloads)}})

    name = "Chromium"

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def upload(self, element_id, path):
        self.driver.find_element("id", element_id).send_keys(str(path))

    def click(self, element_id):
        self.driver.find_element("id", element_id).click()

    def tab_from(self, element_id):
        from selenium.webdriver.common.keys import Keys
        self.driver.find_element("id", element_id).send_keys(Keys.TAB)

    def end(self):
        try:
            self.driver.quit()
        except Exception:  # the kill below ends it in any case
            pass
        self.kill()

    def kill(self):
        try:
            os.killpg(self.driver_process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.driver_process.wait()
        self.log.close()


class Firefox:
    """Headless Firefox ESR through firefox_bridge.js (puppeteer-core over
    WebDriver BiDi): the bridge and the browser (which puppeteer starts in a
    process group of its own) are each ended by their own process group."""

    name = "Firefox ESR"

    def __init__(self, modules, profile, downloads):
        import json
        import queue
        self.json, self.answers = json, queue.Queue()
        profile.mkdir()
        env = dict(os.environ, NODE_PATH=os.pathsep.join(p for p in (str(modules), os.environ.get("NODE_PATH")) if p))
        self.bridge = subprocess.Popen(["node", str(here / "firefox_bridge.js"), FIREFOX, str(profile), str(downloads)],
                                       start_new_session=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, env=env)
        self.browser_pid = None
        threading.Thread(target=self._read, daemon=True).start()
        first = self._answer(60)
        if "pid" not in first:
            raise Fault(f"Firefox did not start: {first.get('error', first)}")
        self.browser_pid = first["pid"]

    def _read(self):
        for line in self.bridge.stdout:
            try:
                self.answers.put(self.json.loads(line))
            except ValueError:
                print("firefox_bridge:", line.decode("utf-8", "replace").rstrip())
        self.answers.put({"error": "the bridge to Firefox has ended"})

    def _answer(self, timeout):
        import queue
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            raise Fault(f"Firefox did not answer within {timeout} s") from None

    def _do(self, op, **arguments):
        self.bridge.stdin.write((self.json.dumps({"op": op, **arguments}) + "\n").encode())
        self.bridge.stdin.flush()
        answer = self._answer(WAIT * 2)
        if "error" in answer:
            raise Fault(f"Firefox: {op}: {answer['error']}")
        return answer["ok"]

    def open(self, url):
        self._do("open", url=url)

    def js(self, script, *args):
        return self._do("js", script=script, args=list(args))

    def upload(self, element_id, path):
        self._do("upload", id=element_id, path=str(path))

    def click(self, element_id):
        self._do("click", id=element_id)

    def tab_from(self, element_id):
        self._do("tabFrom", id=element_id)

    def end(self):
        try:
            self._do("close")
        except Exception:  # the kills below end it in any case
            pass
        self.kill()

    def kill(self):
        for pid in (self.browser_pid, self.bridge.pid):
            if pid is not None:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.bridge.wait()


def firefox_missing(modules):
    """Why Firefox cannot be tested here, or None."""
    if not Path(FIREFOX).exists():
        return f"{FIREFOX} is not installed (apt-get install -y firefox-esr)"
    if not (Path(modules) / "puppeteer-core").is_dir():
        return (f"puppeteer-core is not in {modules} (.ci/run installs it: npm install --prefix "
                f"{Path(modules).parent} puppeteer-core@{PUPPETEER_VERSION})")
    return None


class PageTest:
    def __init__(self, browser, page, expected, work, corrupt):
        self.b = browser
        self.page, self.expected, self.work, self.corrupt = page, expected, work, corrupt
        self.downloads = work / "downloads"
        self.checks = 0

    def check(self, ok, what):
        if not ok:
            raise Fault(what)
        self.checks += 1
        print("ok:", what)

    def js(self, script, *args):
        return self.b.js(script, *args)

    def wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise Fault(f"timed out waiting for {what}")

    def status(self):
        return self.js("return document.getElementById('status').textContent")

    def settle(self, before_marker):
        """Waits until the page has taken the file (its status no longer 'Reading')."""
        self.wait_for(lambda: self.js("return document.body.dataset.taken") == before_marker or
                      not self.status().startswith("Reading"), "the page to take the file")
        self.wait_for(lambda: not self.status().startswith("Reading"), "the page to take the file")
        self.idle()

    def pick(self, path):
        self.js("document.getElementById('status').textContent = 'Reading (test)'")
        self.b.upload("picker", path)
        self.settle(None)

    def drop(self, path):
        """A real drop event carrying the file from disk, as a drag from a file manager gives it."""
        self.js("document.getElementById('status').textContent = 'Reading (test)';"
                "const i = document.createElement('input'); i.type = 'file'; i.id = 'test-drop-source';"
                "i.hidden = true; document.body.append(i);")
        self.b.upload("test-drop-source", path)
        self.js("const i = document.getElementById('test-drop-source'); const t = new DataTransfer();"
                "t.items.add(i.files[0]); i.remove();"
                "document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));")
        self.settle(None)

    def listing(self):
        return self.js("return document.getElementById('listing').textContent").encode("latin-1")

    def download_all(self, expected_downloads):
        for fmt in FORMATS + ["OWNERS"]:
            self.download(fmt, expected_downloads.get(fmt))

    def download(self, key, expected):
        """Clicks the link download-KEY (there must be one where expected is
        not None) and compares the file with expected."""
        link = "download-" + key
        name = self.js("const a = document.getElementById(arguments[0]); return a && a.download", link)
        self.check(bool(name) == (expected is not None), f"a {key} download is offered")
        if not name:
            return
        target = self.downloads / name
        if target.exists():
            target.unlink()
        self.b.click(link)
        # Chromium writes name.crdownload, Firefox name.part, until the file is whole.
        self.wait_for(lambda: target.exists() and not any(self.downloads.glob("*.crdownload"))
                      and not any(self.downloads.glob("*.part")), f"the download of {name}")
        got = target.read_bytes()
        if self.corrupt:
            got = bytes([got[0] ^ 1]) + got[1:]
        self.check(got == expected, f"{name} is byte for byte what the Linux program writes")

    def table_trials(self):
        """Tables beyond the usual dropped in turn, each after a source the
        page listed: one that fails leaves nothing of that source on the page,
        and its status says what happened, and the run that ended it (where
        there was one) is open, with its exit code and its messages."""
        e = self.expected
        quit_step = ("vextool Q.IVT Q.DAT (exit code 0, no Q.DAT written)",
                     "** QUIT: Quit command encountered HALTing processing at line 2!")
        for name, listed, words, step in [
            ("HUGE.IVT", False, ["HUGE.IVT could not be read", "IVT files of up to"], None),
            ("BIG.DAT", True, [], None),
            ("Q.IVT", False, ["VEXTOOL wrote no Q.DAT", "vextool Q.IVT Q.DAT ended with exit code 0"], quit_step),
            ("D8.DAT", True, [], None),
        ]:
            self.drop(self.work / name)
            status = self.status()
            state = self.js("return {hidden: document.getElementById('results').hidden,"
                            "links: document.querySelectorAll('#downloads a').length,"
                            "marks: document.querySelectorAll('#map .mark').length,"
                            "source: document.getElementById('source').textContent}")
            self.check(name in state["source"], f"the page names {name} as the source shown")
            if listed:
                self.check(status.startswith("Listed") and self.listing() == e.table_listings[name],
                           f"the dropped {name} ({e.tables[name].size} bytes) is listed as the Linux program lists it")
                self.download("DAT", e.dat)
                continue
            self.check(all(w in status for w in words), f"the status of {name} says what happened: {status!r}")
            self.check(state["hidden"] and state["links"] == 0 and state["marks"] == 0 and self.listing() == b"",
                       f"after {name}, nothing of the source before is left on the page")
            if step:
                shown = self.js("const d = document.querySelector('#messages details:last-child');"
                                "return d && [d.open, d.querySelector('summary').textContent,"
                                "d.querySelector('pre').textContent]")
                self.check(shown and shown[0] and shown[1] == step[0] and step[1] in shown[2],
                           f"the run that ended {name} is open: {step[0]}, and its message")
        # Bad lines' messages, far more than a page should hold: the first MiB shown.
        self.drop(self.work / "BAD.IVT")
        shown = self.js("const p = document.querySelector('#messages details pre'); return p && p.textContent")
        self.check(self.status().startswith("Listed") and shown and len(shown) < (1 << 20) + 100
                   and shown.endswith("more bytes of messages, not shown here.\n"),
                   "of an IVT file's messages of several MiB, the page shows the first MiB, and says so")

    def text_of(self, element_id):
        return self.js("return document.getElementById(arguments[0]).textContent", element_id).encode("latin-1")

    def idle(self):
        self.wait_for(lambda: self.js("return document.body.dataset.busy") is None, "the page to finish its runs")

    def marks(self):
        return self.js("return Array.from(document.querySelectorAll('#map .mark[data-vector]'), m => ({"
                       "n: parseInt(m.dataset.vector, 16), linear: Number(m.dataset.linear),"
                       "x: Number(m.dataset.x), region: m.dataset.region, label: m.getAttribute('aria-label'),"
                       "focusable: m.getAttribute('tabindex') === '0', box: m.getBBox().x + m.getBBox().width / 2}))")

    def check_map(self, dat, regions):
        marks = self.marks()
        table = vectors(dat)
        non_null = [n for n, (s, o) in enumerate(table) if (s, o) != (0, 0)]
        self.check(sorted(m["n"] for m in marks) == non_null, f"one mark for each of the {len(non_null)} non-null vectors")
        by_vector = {m["n"]: m for m in marks}
        for n, region in regions.items():
            s, o = table[n]
            m = by_vector[n]
            linear = s * 16 + o
            x = MAP_LEFT + (linear % 65536) / MAP_BYTES_PER_UNIT
            self.check(m["linear"] == linear and abs(m["x"] - x) < 0.01 and abs(m["box"] - x) < 1.5,
                       f"INT {n:02X}h's mark is drawn at {s:04X}:{o:04X}")
            if region:
                key, words = region
                self.check(m["region"] == key and f", {words}" in m["label"],
                           f"INT {n:02X}h's mark is in the {words} and says so in words")
        self.check(all(m["focusable"] for m in marks), "every mark can be reached by the keyboard")

    def run(self):
        e = self.expected
        self.b.open(self.page.as_uri())
        self.wait_for(lambda: self.js("return document.body.dataset.ready") == "yes", "the page to start")
        self.check(True, "the page opens from file:// and starts")
        # A machine picked: the listing and every download.
        self.pick(self.work / "PC.IMG")
        listing, downloads = e.chains["machine"]
        self.check(self.listing() == listing, "the listing of the picked machine is the Linux program's, byte for byte")
        self.download_all(downloads)
        self.check_map(e.dat, {n: None for n in (0, 1, 0x21, 0x7F, 0xFE) if vectors(e.dat)[n] != (0, 0)})
        # A DAT and an IVT dropped: read against that machine, and the page says so.
        for key, name in (("dat", "V.DAT"), ("ivt", "V.IVT")):
            self.drop(self.work / name)
            machine_text = self.js("return document.getElementById('machine').textContent")
            self.check("PC.IMG" in machine_text, f"the page says {name} is read against the machine PC.IMG")
            listing, downloads = e.chains[key]
            self.check(self.listing() == listing, f"the listing of the dropped {name} is the Linux program's")
            self.download_all(downloads)
        self.table_trials()
        # The simulated PC: marks in the regions they point to, and the keyboard.
        self.b.click("simulated")
        self.wait_for(lambda: self.status().startswith("Listed the built-in"), "the simulated PC's listing")
        self.idle()
        self.check_map(e.sim_dat, {0x10: ("bios", "BIOS ROM"), 0x21: ("low", "low memory"),
                                      0x18: ("bios", "BIOS ROM")})
        self.b.tab_from("download-OWNERS")  # the last download
        # The browser hands the focus events to the page after the key press returns.
        try:
            self.wait_for(lambda: self.js(
                "const a = document.activeElement; const line = document.querySelector('#listing .pointed');"
                "return a.classList.contains('mark') && line && line.id === 'line-' + a.dataset.vector"), "a marked line")
            self.check(True, "Tab from the downloads reaches a mark, and its listing line is marked")
        except Fault:
            # A window that does not have the system's focus (headless Firefox
            # after a file upload) moves the focus without focus events: then
            # only where the focus went can be checked.
            if self.js("return document.hasFocus()"):
                raise
            self.check(self.js("return document.activeElement.classList.contains('mark')"),
                       "Tab from the downloads reaches a mark")
            print(f"NOTE: {self.b.name}'s window has no focus, so the page got no focus event to mark the line")
        # A DOS in the memory: VEXMAP's owner listing, bands named by owner,
        # marks in their owners' colours.
        self.pick(self.work / "DOS.IMG")
        owners = self.js("return document.getElementById('owners').textContent").encode("latin-1")
        self.check(owners == e.dos_owners, "the owner listing is VEXMAP's, byte for byte")
        colours = self.js("return Object.fromEntries(Array.from(document.querySelectorAll('#owner-legend li'), "
                          "li => [li.dataset.owner, li.querySelector('.swatch').getAttribute('fill')]))")
        marks = {m["n"]: m for m in self.js(
            "return Array.from(document.querySelectorAll('#map .mark[data-vector]'), m => ({n: parseInt(m.dataset.vector, 16),"
            "owner: m.dataset.owner, fill: m.style.fill, label: m.getAttribute('aria-label')}))")}
        for n in (0x60, 0x21, 0x10):
            line = next(l for l in e.dos_owners.decode("latin-1").split("\r\n") if l.startswith(f"${n:02X} "))
            owner = line[16:24].strip()
            m = marks[n]
            rgb = self.js("const e = document.createElement('i'); e.style.color = arguments[0]; return e.style.color",
                          colours.get(owner, ""))
            self.check(m["owner"] == owner and m["fill"] == rgb and m["label"].endswith(f", owner {owner}: {line[26:]}"),
                       f"INT {n:02X}h's mark has the colour of its owner {owner}, and names it and its chain")
        # The last two sources compared: the simulated PC (old) and DOS.IMG (new).
        self.check("simulated PC" in self.text_of("old-source").decode() and
                   "DOS.IMG" in self.text_of("new-source").decode(), "the page says which source is old and which new")
        self.check(self.text_of("diff") == e.diff, "the comparison is vexmap mem DOS.IMG's, byte for byte")
        self.download("UNDO", e.undo)
        counts = self.js("return ['map-old', 'map-new'].map(id => document.querySelectorAll("
                         "'#' + id + ' .mark[data-vector]').length)")
        self.check(counts == [sum(v != (0, 0) for v in vectors(e.sim_dat)), sum(v != (0, 0) for v in vectors(e.dos))],
                   "the two maps side by side, one mark per non-null vector of each")
        self.b.click("swap")
        self.idle()
        self.check(self.text_of("diff") == e.swapped_diff and "DOS.IMG" in self.text_of("old-source").decode(),
                   "swapped, the comparison is vexmap DOS.IMG mem's")
        band = self.js("const b = Array.from(document.querySelectorAll('#map .block')).find(b => b.dataset.owner === 'PSP0B02');"
                       "return b && [Number(b.dataset.start), Number(b.dataset.end), b.getAttribute('fill')]")
        self.check(band == [0xB020, 0xB820, colours.get("PSP0B02")],
                   "the resident program's memory block is a band at 0B020-0B81F in its owner's colour")
        # A bad machine: the program's own message, no results.
        self.pick(self.work / "empty.img")
        messages = self.js("return document.getElementById('messages').textContent").encode("latin-1")
        hidden = self.js("return document.getElementById('results').hidden")
        self.check(e.empty_message.strip() in messages and hidden,
                   "an empty dump shows the program's own message, and nothing else")
        # A dump of 2 GiB: listed at once, read only as far as the table reaches.
        started = time.monotonic()
        self.pick(self.work / "big.img")
        self.check(self.status().startswith("Listed") and time.monotonic() - started < WAIT,
                   "a sparse dump of 2 GiB is listed without the tab hanging")
        self.check(self.listing() == e.chains["machine"][0], "its listing is the Linux program's")


def main(argv):
    linux, build = argv[0], Path(argv[1]).resolve()
    corrupt = "--corrupt" in argv
    page, _ = need_page(build)
    webdriver = selenium()
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not Path(p).exists()]
    if missing or webdriver is None:
        skip("Chromium, chromedriver or selenium missing (apt-get install -y chromium chromium-driver python3-selenium)")
    memory, dat = make_sample()
    sample = dat + memory[len(dat):]  # a machine whose table has every kind of vector
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        os.environ.update(web_environment(work))
        expected = Expected(linux, work, sample)
        (work / "PC.IMG").write_bytes(sample)
        (work / "V.DAT").write_bytes(expected.dat)
        (work / "V.IVT").write_bytes(expected.ivt)
        (work / "empty.img").write_bytes(b"")
        for name, data in expected.tables.items():
            write_input(work / name, data)
        (work / "DOS.IMG").write_bytes(expected.dos)
        with open(work / "big.img", "wb") as f:
            f.write(sample)
            f.truncate(GIB2)
        (work / "downloads").mkdir()
        failed = False
        browsers = [("Chromium", lambda: Chromium(webdriver, work / "chromium-profile", work / "downloads"))]
        why_not = firefox_missing(WEB_TOOLS)
        if why_not is None:
            browsers.append(("Firefox ESR", lambda: Firefox(WEB_TOOLS, work / "firefox-profile", work / "downloads")))
        for name, start in browsers:
            test, browser, watchdog = None, None, None
            try:
                browser = start()
                watchdog = threading.Timer(WHOLE_RUN, browser.kill)
                watchdog.start()
                test = PageTest(browser, page, expected, work, corrupt)
                test.run()
            except Fault as f:
                print(f"FAIL ({name}):", f)
                failed = True
            except Exception as f:  # a lost browser is a failure, with what was seen
                print(f"FAIL ({name}):", type(f).__name__, str(f)[:500])
                failed = True
            finally:
                if watchdog:
                    watchdog.cancel()
                if browser:
                    browser.end()
            checks = test.checks if test else 0
            print(f"{name}: {checks} checks passed" + (", then one failed" if failed else ""))
        if why_not is not None:
            print(f"NOTE: Firefox ESR was not tested: {why_not}")
        return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
