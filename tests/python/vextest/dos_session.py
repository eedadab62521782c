"""One start of a DOS machine running VEXTOOL.COM cases, and the host program's
replay of them on a copy of that machine's memory: the cases, the session, the
nearly full FAT floppy, the batch file that records exit codes, and the readers
of what the runs left.

A case is a value on two axes: where the DOS program's output goes (an Output:
NORMAL, FULL_FILE, FULL_CONSOLE, FULL_BOTH, refused(...)) and how the host
replays it (a replay function: same, on_copy, none), plus the keys it meets and
its exit code. Each replay function names the outputs it can mirror, and a
Case with any other output is refused where it is written.
"""
# SPDX-License-Identifier: MIT

import dataclasses
import difflib
import shutil
import struct

from . import dosbox, freedos
from .support import TimedOut, crlf, run_host

MachineFailed = (dosbox.MachineFailed, freedos.BootFailed)
# The helper programs that every session puts beside VEXTOOL.COM: option, DOS name.
HELPERS = {"com": "VEXTOOL.COM", "key": "KEY.COM", "dumpmem": "DUMPMEM.COM", "hold": "HOLD.COM",
           "failwrite": "FAILWR.COM", "keycount": "KEYCOUNT.COM"}
HOST_TIMEOUT = 30
TABLE_BYTES = 1024
DUMP_BYTES = 0x10FFF0  # what the host replays on: linear 00000h to 10FFEFh (DUMPMEM.COM's dump)
FLOPPY_ROOM = 512  # what a nearly full floppy takes of a file: its one free cluster
SPARE_OUT = "OUT.TXT"  # the console output on the nearly full floppy


# --- Where the DOS program's output goes -----------------------------------------

@dataclasses.dataclass(frozen=True)
class Output:
    """Where a DOS run's output file and console output go: the session's own
    drive, or the nearly full floppy (file_full, console_full), whose room cuts
    them short. reference, on the floppy: the host file (the case's output, or
    O/NAME.OUT of an earlier case) whose first bytes must be what DOS took.
    refuse: FAILWR.COM's argument, which makes DOS refuse a console write."""
    kind: str
    file_full: bool = False
    console_full: bool = False
    reference: str | None = None
    refuse: str | None = None

    def __call__(self, reference):
        """The same output, with the host file the floppy's start must match."""
        return dataclasses.replace(self, reference=reference)


NORMAL = Output("normal")
FULL_FILE = Output("full file", file_full=True)  # the current drive is the floppy: the file goes there
FULL_CONSOLE = Output("full console", console_full=True)
FULL_BOTH = Output("full file and console", file_full=True, console_full=True)


def refused(argument):
    """Console writes as FAILWR.COM argument makes DOS refuse them (error 5)."""
    return Output("refused console", refuse=argument)


# --- How the host replays a case --------------------------------------------------

@dataclasses.dataclass
class Result:
    stdout: bytes | None
    rc: int | None
    key_left: int | None = None  # KEY.COM ? after the run: 1 if the key put in before was left
    waits: list[int] | None = None  # KEYCOUNT.COM: where standard output stood at each key wait


class Abort(Exception):
    """A run that did not end: nothing after it can be compared."""


def replay(*kinds, dos_only=False):
    """Marks a replay function with the output kinds it can mirror; dos_only:
    the files its case writes are DOS's alone (not compared with the host's)."""
    def mark(function):
        function.kinds, function.dos_only = frozenset(kinds), dos_only
        return function
    return mark


@replay(NORMAL.kind, FULL_FILE.kind, FULL_CONSOLE.kind)
def same(session, case, image, dos, failures):
    """The host runs the case as DOS did, in the same directory and on the same
    image; a full floppy is /dev/full there. Exit code, console output and the
    file written must be DOS's."""
    cwd = session.host
    if case.to.file_full:
        cwd = session.host.parent / f"host-{case.name}"
        cwd.mkdir()
        (cwd / case.output).symlink_to("/dev/full")
    host = session.run_host(case, image, cwd, console=None if case.to.console_full else session.host_out(case))
    what = case.what()
    failures.check(host.rc == case.rc, f"{what}: host exit code {host.rc}, expected {case.rc}")
    if not case.to.console_full:
        failures.check(dos.stdout == host.stdout, f"{what}: console output differs\n" +
                       describe_difference(dos.stdout, host.stdout, "console"))
    if case.output and not case.to.file_full:
        session.compare_file(case, case.output, session.host, failures)
    return host


@replay(FULL_CONSOLE.kind, dos_only=True)
def on_copy(session, case, image, dos, failures):
    """The host runs the case as if the floppy had room, in copies of its
    directory and of the image, which are then dropped: the floppy must hold
    the start of that console output; the exit code is not compared. For runs
    that write a file or patch the table after console output: the host holds
    redirected output back (it may), so on /dev/full it would only find the
    failure at the end, after the file or the patches."""
    cwd = session.host.parent / f"host-{case.name}"
    shutil.copytree(session.host, cwd)
    image = shutil.copy(image, session.images / f"{case.name}.img")
    host = session.run_host(case, image, cwd, console=session.host_out(case))
    if case.output:
        session.compare_file(case, case.output, cwd, failures)
    session.check_taken(case, f"O/{case.name}.OUT", failures)
    return host


@replay(NORMAL.kind, FULL_FILE.kind, FULL_CONSOLE.kind, FULL_BOTH.kind, "refused console", dos_only=True)
def none(session, case, image, dos, failures):
    """DOS only: the host cannot do what the case does (DOS fails a write on
    purpose), or its table would not be the one DOS has (an earlier replay ran
    on a copy)."""
    return None


# --- A case ------------------------------------------------------------------------

# KEYS: what the run does with the key KEY.COM puts in before it: "left" it
# stays, "taken" the run takes it (the usage screen); or KEYCOUNT.COM answers
# and counts the run's key waits (the key stays), which must be: "none";
# "lines", one right after each of the 256 vector lines of the listing; or
# "prompt", one right after the usage screen's prompt.
KEYS = ("left", "taken", "none", "lines", "prompt")


@dataclasses.dataclass(frozen=True)
class Case:
    name: str  # at most 8 characters: names the console and exit-code files
    args: str  # the command tail
    rc: int  # the exit code DOS must give (and the host, where it replays the same run)
    output: str | None = None  # the file the run writes, compared as well
    to: Output = NORMAL
    replay: object = same
    keys: str = "left"

    def __post_init__(self):
        if len(self.name) > 8:
            raise ValueError(f"case {self.name}: more than 8 characters")
        if self.to.kind not in self.replay.kinds:
            raise ValueError(f"case {self.name}: replay {self.replay.__name__} cannot mirror output {self.to.kind}")
        if self.keys not in KEYS:
            raise ValueError(f"case {self.name}: keys {self.keys!r}, not one of {KEYS}")
        if self.to.file_full and not self.output:
            raise ValueError(f"case {self.name}: a full disk for the file, and no file")

    @property
    def counted(self):
        """Whether KEYCOUNT.COM counts the run's key waits."""
        return self.keys not in ("left", "taken")

    @property
    def control(self):
        """Whether the command tail holds control characters (a tab aside),
        which a real DOS passes on as they are (the program splits at them)."""
        return any(ord(c) < 0x20 and c != "\t" for c in self.args)

    def what(self):
        return f"case {self.name} (VEXTOOL {self.args})"


class Tally:
    """The failures of a group, and the cases it left out (with why)."""

    def __init__(self):
        self.messages = []
        self.left_out = []  # (what, why)
        self.ran = 0  # cases run on both sides as their replay says

    def check(self, ok, message):
        if not ok:
            self.messages.append(message)
        return ok

    def leave_out(self, what, why):
        self.left_out.append((what, why))
        print(f"left out: {what}: {why}")


# --- The machine's batch file and its nearly full floppy ------------------------

def errorlevel_batch():
    """RC.BAT FILE: writes the exact exit code of the program run last into FILE.
    IF ERRORLEVEL n holds for n and above, so a binary search of eight tests
    finds the code."""
    lines = []

    def search(low, high):
        if low == high:
            lines.extend([f"ECHO {low} >%1", "GOTO END"])
            return
        middle = (low + high + 1) // 2
        lines.append(f"IF ERRORLEVEL {middle} GOTO G{middle}_{high}")
        search(low, middle - 1)
        lines.append(f":G{middle}_{high}")
        search(middle, high)

    search(0, 255)
    lines.append(":END")
    return crlf(line.encode() for line in lines)


def floppy_image(free_clusters):
    """A 1.44 MB FAT12 floppy whose clusters are all in use except the last few,
    so that a file written to it is cut short after free_clusters * 512 bytes,
    which end up in the last sectors of the image."""
    sectors, fat_sectors, root_sectors = 2880, 9, 14
    boot = bytearray(512)
    boot[0:11] = b"\xEB\x3C\x90VEXTEST "
    struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 224, sectors, 0xF0, fat_sectors, 18, 2, 0, 0)
    boot[38] = 0x29
    boot[43:62] = b"NEARLY FULLFAT12   "
    boot[510:512] = b"\x55\xAA"
    clusters = sectors - 1 - 2 * fat_sectors - root_sectors
    entries = [0xFF0, 0xFFF] + [0xFFF] * (clusters - free_clusters) + [0] * free_clusters
    fat = bytearray(fat_sectors * 512)
    for i, e in enumerate(entries):
        o = i * 3 // 2
        if i % 2 == 0:
            fat[o] = e & 0xFF
            fat[o + 1] = (fat[o + 1] & 0xF0) | e >> 8
        else:
            fat[o] = (fat[o] & 0x0F) | (e & 0xF) << 4
            fat[o + 1] = e >> 4
    image = bytes(boot) + bytes(fat) * 2
    return image + bytes(sectors * 512 - len(image))


class Session:
    """One start of the DOS machine and its host replay, each in a directory of its own."""

    def __init__(self, tools, root, name, room=FLOPPY_ROOM):
        self.tools = tools
        self.room = room  # the free bytes of the nearly full floppy
        self.machine = tools.machine
        self.work = root / name
        self.dos = self.work / "dos"
        self.host = self.work / "host"
        self.images = self.work / "images"
        for d in (self.dos / "O", self.host / "O", self.images):
            d.mkdir(parents=True)
        for tool, name in HELPERS.items():
            shutil.copy(getattr(tools, tool), self.dos / name)
        (self.dos / "RC.BAT").write_bytes(errorlevel_batch())
        self.tool_files = {*HELPERS.values(), "RC.BAT", "RUN.BAT", "DONE.TXT", "MEMDUMP.BIN", "O"}
        self.run_as = []  # a command prefix for DOSBox and the host program (another user)

    def add_input(self, name, data):
        (self.dos / name).write_bytes(data)
        (self.host / name).write_bytes(data)

    def add_directory(self, name):
        """A directory where a case wants to create a file of that name."""
        (self.dos / name).mkdir()
        (self.host / name).mkdir()

    def batch(self, cases, setup):
        """The batch lines that run the cases on the machine. A case on the nearly
        full floppy leaves there what DOS took of its output; that is copied to
        O\\NAME.PRT and deleted, so the floppy has the same room for the next."""
        home, spare = self.machine.home, self.machine.spare
        batch = [*setup, self.machine.snapshot, f"CALL RC.BAT {home}:\\O\\DUMP.RC"]
        drive = home
        for case in cases:
            o = f"{home}:\\O\\{case.name}"
            out = f"{spare}:\\{SPARE_OUT}" if case.to.console_full else f"{o}.OUT"
            # A key before every run: the usage screen must take it, every other
            # run must leave it, and a run that waits unexpectedly does not hang.
            batch.append(f"{home}:\\KEY.COM")
            if case.to.refuse:
                batch.append(f"{home}:\\FAILWR.COM {case.to.refuse}")
            if case.counted:
                batch.append(f"{home}:\\KEYCOUNT.COM")  # armed: it answers the waits, the key stays
            # A drive change costs a floppy's spin-up on FreeDOS: the current
            # drive changes only where a case needs another one.
            wanted = spare if case.to.file_full else home
            if drive != wanted:
                batch.append(f"{wanted}:")
                drive = wanted
            batch.append(f"{home}:\\VEXTOOL.COM {case.args} > {out}")
            batch.append(f"CALL {home}:\\RC.BAT {o}.RC")
            if case.counted:
                batch.append(f"{home}:\\KEYCOUNT.COM ? > {o}.KC")
            if case.to.file_full or case.to.console_full:
                taken = f"{spare}:\\{SPARE_OUT if case.to.console_full else case.output}"
                batch += [f"COPY {taken} {o}.PRT > NUL", f"DEL {taken}"]
                if case.to.file_full and case.to.console_full:
                    batch.append(f"DEL {spare}:\\{case.output}")
            # KEY.COM ? ends with 0 or 1: two lines instead of the whole ladder. A
            # redirection on an IF line opens its file even where the condition
            # fails, so both append.
            batch += [f"{home}:\\KEY.COM ?", f"IF ERRORLEVEL 1 ECHO 1 >> {o}.KEY",
                      f"IF NOT ERRORLEVEL 1 ECHO 0 >> {o}.KEY"]
        if drive != home:
            batch.append(f"{home}:")
        return batch + ["ECHO done > DONE.TXT"]

    def runnable(self, cases, tally):
        """The cases this machine can run; the others are left out, with why."""
        kept = []
        for case in cases:
            if case.control and not self.machine.keeps_control_characters:
                tally.leave_out(f"{self.machine.name} case {case.name}", "its batch files drop control characters")
            else:
                kept.append(case)
        return kept

    def run(self, cases, tally, setup=()):
        """Runs the cases on the DOS machine and on the host; returns their
        results ({name: (DOS's, the host's or None)}) and the memory dump taken
        at the start of the DOS run, after the setup commands."""
        cases = self.runnable(cases, tally)
        spare = None
        if any(case.to.file_full or case.to.console_full for case in cases):
            spare = self.images / "SPARE.IMG"
            spare.write_bytes(floppy_image(self.room // 512))
        try:
            memory = self.machine.run(self.dos, self.batch(cases, setup), self.work, spare, self.run_as)
        except MachineFailed as failed:
            raise Abort(str(failed)) from None

        tally.check((self.dos / "DONE.TXT").exists(), f"{self.dos}: the batch file did not run to its end")
        dump_rc = read_rc(self.dos / "O" / "DUMP.RC")
        dump = memory[:DUMP_BYTES]
        if not tally.check(dump_rc == 0 and len(dump) == DUMP_BYTES,
                           f"{self.machine.snapshot} failed (exit code {dump_rc}, {len(dump)} bytes)"):
            return {}, dump

        image = self.images / "machine.img"
        image.write_bytes(dump)
        results = {}
        for case in cases:
            dos = self.read_dos(case)
            self.check_dos(case, dos, tally)
            results[case.name] = (dos, case.replay(self, case, image, dos, tally))
            if case.to.reference:
                self.check_taken(case, case.to.reference, tally)
            tally.ran += 1
        # The files of a case that the host does not replay as DOS ran it are DOS's alone.
        self.compare_directories(tally, {case.output for case in cases if case.replay.dos_only and case.output})
        return results, dump

    def read_dos(self, case):
        o = self.dos / "O"
        dos = Result(read_file(o / f"{case.name}.OUT"), read_rc(o / f"{case.name}.RC"))
        dos.key_left = read_rc(o / f"{case.name}.KEY")
        if case.counted:
            dos.waits = read_waits(o / f"{case.name}.KC")
        return dos

    def check_dos(self, case, dos, tally):
        """What DOS's run must show whatever the replay: its exit code, the key
        and the key waits."""
        what = case.what()
        tally.check(dos.rc == case.rc, f"{what}: DOS exit code {dos.rc}, expected {case.rc}")
        if case.keys == "taken":
            tally.check(dos.key_left == 0, f"{what}: the key put into the BIOS buffer was not taken")
        else:
            tally.check(dos.key_left == 1, f"{what}: the key put into the BIOS buffer was taken")
        if case.counted:
            want = expected_waits(case.keys, dos.stdout or b"")
            tally.check(want is not None, f"{what}: no {case.keys} to wait after in the console output")
            tally.check(want is None or dos.waits == want,
                        f"{what}: key waits after {describe_waits(dos.waits)} bytes of console output, "
                        f"expected after {describe_waits(want)}")

    def host_out(self, case):
        return self.host / "O" / f"{case.name}.OUT"

    def run_host(self, case, image, cwd, console):
        """The host program's run of case in cwd on image, its console output
        to the file console (None: to /dev/full)."""
        with open(console or "/dev/full", "wb") as out:
            try:
                done = run_host(self.tools.host, case.args, cwd, image, stdout=out, prefix=self.run_as,
                                timeout=HOST_TIMEOUT)
            except TimedOut:
                raise Abort(f"the host program did not end within {HOST_TIMEOUT} s: vextool {case.args}") from None
        if done.stderr:
            print(f"host stderr for {case.name}: {done.stderr!r}")
        return Result(console.read_bytes() if console else None, done.returncode)

    def compare_file(self, case, name, host_directory, tally):
        a, b = read_file(self.dos / name), read_file(host_directory / name)
        tally.check(a == b, f"{case.what()}: {name} differs\n" + describe_difference(a, b, name))

    def check_taken(self, case, reference, tally):
        """The nearly full floppy took exactly the first bytes it had room for
        of the host's file reference (relative to the host's directory)."""
        taken = read_file(self.dos / "O" / f"{case.name}.PRT")
        whole = read_file(self.host / reference) or b""
        tally.check(len(whole) > self.room, f"case {case.name}: {reference} has only {len(whole)} bytes: "
                                            f"the full floppy would not cut it short")
        tally.check(taken == whole[:self.room], f"case {case.name}: the full floppy does not hold "
                                                f"exactly the first {self.room} bytes of {reference}\n" +
                    describe_difference(taken, whole[:self.room], "partial file"))

    def compare_directories(self, tally, dos_only=frozenset()):
        # Everything a case wrote is compared: also the files no case names.
        dos = {p.name for p in self.dos.iterdir()} - self.tool_files - dos_only
        host = {p.name for p in self.host.iterdir()} - self.tool_files
        tally.check(dos == host, f"{self.dos.parent.name}: files only on DOS {sorted(dos - host)}, "
                                 f"only on the host {sorted(host - dos)}")
        for name in sorted(dos & host):
            a, b = read_file(self.dos / name), read_file(self.host / name)
            tally.check(a == b, f"{name} differs\n" + describe_difference(a, b, name))


# --- Readers ------------------------------------------------------------------------

def vectors(data):
    return [struct.unpack_from("<HH", data, 4 * i) for i in range(256)]  # (offset, segment)


def read_file(path):
    return path.read_bytes() if path.is_file() else None


def read_rc(path):
    try:
        return int(path.read_text().strip())
    except (OSError, ValueError):
        return None


def read_waits(path):
    """The report of KEYCOUNT.COM ?: the count, then the positions recorded."""
    try:
        count, *positions = [int(line) for line in path.read_text().split()]
    except (OSError, ValueError):
        return None
    # It records the first 320 positions; a larger count must not pass as a list of them.
    return positions if count == len(positions) else positions + [None] * (count - len(positions))


LISTING_HEADING = b"INT    VECTOR    POINTS TO\r\n---    ------    ---------\r\n"
USAGE_PROMPT = b"Press a key to continue..."


def expected_waits(kind, shown):
    """Where standard output must stand at each key wait of a run that wrote
    shown to it; None if shown lacks the lines to wait after."""
    if kind == "none":
        return []
    if kind == "prompt":
        at = shown.find(USAGE_PROMPT)
        return None if at < 0 else [at + len(USAGE_PROMPT)]
    at = shown.find(LISTING_HEADING)
    if at < 0:
        return None
    ends = []
    end = at + len(LISTING_HEADING)
    for line in shown[end:].splitlines(keepends=True)[:256]:
        if not (line.startswith(b"$") and line.endswith(b"\r\n")):
            return None
        end += len(line)
        ends.append(end)
    return ends if len(ends) == 256 else None


def describe_waits(waits):
    if waits is None:
        return "(no report)"
    shown = ", ".join(str(w) for w in waits[:6]) + (", ..." if len(waits) > 6 else "")
    return f"{len(waits)} waits: [{shown}]"


def describe_difference(dos, host, name):
    if dos is None or host is None:
        return f"  {name}: {'missing on DOS' if dos is None else 'missing on the host'}"
    if name.upper().endswith(".DAT"):
        lines = []
        for i, (a, b) in enumerate(zip(vectors(dos.ljust(TABLE_BYTES, b"\0")), vectors(host.ljust(TABLE_BYTES, b"\0")))):
            if a != b:
                lines.append(f"  vector {i:02X}h: DOS {a[1]:04X}:{a[0]:04X}, host {b[1]:04X}:{b[0]:04X}")
        return "\n".join([f"  sizes: DOS {len(dos)}, host {len(host)}"] + lines[:20])
    text = lambda data: [line.replace("\r", "\\r") for line in data.decode("latin-1").splitlines(keepends=True)]
    diff = difflib.unified_diff(text(dos), text(host), "DOS " + name, "host " + name, lineterm="\n")
    return "".join(list(diff)[:80])
