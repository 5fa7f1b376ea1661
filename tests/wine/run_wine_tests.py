#!/usr/bin/env python3
"""The Windows program under Wine, checked from outside as a user sees it.

Starts the real skylift.exe (the 64-bit build for the dialog runs, the shipped
32-bit build once under the emulated 32-bit Wine) on a virtual display, in a
fresh Wine prefix under build/, and reads the windows back with a small
inspection program of ours. A missing Wine piece fails the run.

The whole updates run against the simulated logger (skylift-sim from the
Linux build) on the pseudo-terminal that the prefix's COM12 (and, for a batch of
two, COM13) leads to while a test's simulator runs there; every other port of
the prefix leads nowhere.

usage: tests/wine/run_wine_tests.py [--build64 DIR] [--build32 DIR] [--linux DIR] [--work DIR]
"""

import argparse
import json
import os
import re
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import time
import traceback
import zipfile
import zlib

import pe_dialogs

ROOT = pathlib.Path(__file__).resolve().parents[2]
CAPTION = "Telvora R-5300X Skylift v0.03"
WINE64 = "/usr/lib/wine/wine64"
WINE = "/usr/bin/wine"
BINFMT_ENTRY = pathlib.Path("/proc/sys/fs/binfmt_misc/skylift-i386")

START_TEXTS = {
    1002: "Update Firmware File(*.bin):",
    1003: "Download and Update",
    2: "Close",
    1005: "Download and Update Status",
    1001: "Download and Update Firmware",
    1008: "Update Firmware File(*.bin):",
    1009: "0%",
    1011: "COM Port :",
    1007: "",
}
WARNING_TEXT = (
    "[Warning] Download and update firmware is the very dangerous operation, it may destroy "
    "the device system if careless. Please make sure the firmware file format and content is "
    "correct before downloading ,and please don't disconnect cable from device or PC site.\n"
    "[Warning] Log data will be delete.")
# Styles of the template that the system keeps as they are (the combo box and the
# progress bar rework theirs), and the extended style of the group box.
CONTROL_STYLES = {
    1002: 0x50010000, 1003: 0x50010000, 2: 0x50010000, 1000: 0x50021000, 1001: 0x50000007,
    1005: 0x50021201, 1007: 0x50010880, 1008: 0x40020000, 1009: 0x50020002, 1011: 0x50020000,
}
WS_CLIPSIBLINGS = 0x04000000
WS_EX_DLGMODALFRAME = 0x1
WS_EX_APPWINDOW = 0x40000
# Without a logger: the port does not open (Windows) or answers nothing (Wine).
FAILURE_TEXTS = ("Open COM Port failed! Please select correct COM Port and then download again.",
                 "Download fail,Please Again.")
NO_IMAGE_TEXT = "Please select firmware file(*.bin)"
SUCCESS_TEXT = "Download and Update Successfully"
FAILED_TEXT = "Download fail,Please Again."
FINISHING_TEXT = "Process Finish Procedure..."
CALLBACK_TEXTS = ("Initialize Download Agent(DA_v4.0.3.bin)...", "Download Download Agent(DA_v4.0.3.bin)...",
                  "Initialize Download Firmware...", "Download and Update Firmware...")
IMAGE_PROGRESS_TEXT = CALLBACK_TEXTS[3]
STAGING_NAME = "Telvora_FW_Temp.bin"
# The two templates as the resource script must build them: (id, window class,
# text, style, rect in dialog units).
MAIN_TEMPLATE_CONTROLS = [
    (1002, "BUTTON", "Select ROM File", 0x50010000, (25, 171, 110, 18)),
    (1003, "BUTTON", "Download", 0x50010000, (216, 173, 83, 36)),
    (2, "BUTTON", "??", 0x50010000, (261, 290, 50, 14)),
    (1000, "STATIC", "Download Warning", 0x50021000, (25, 92, 274, 58)),
    (1001, "BUTTON", "Download and Update Firmware", 0x50000007, (11, 55, 301, 232)),
    (1005, "STATIC", "Download Status", 0x50021201, (25, 227, 274, 15)),
    (1006, "MSCTLS_PROGRESS32", "Progress2", 0x50800000, (25, 258, 254, 15)),
    (1007, "EDIT", "", 0x50810880, (25, 194, 183, 15)),
    (1008, "STATIC", "Select ROM File", 0x40020000, (151, 175, 56, 15)),
    (1009, "STATIC", "0%", 0x50020002, (282, 261, 20, 10)),
    (1010, "COMBOBOX", "", 0x50210103, (85, 72, 43, 118)),
    (1011, "STATIC", "COM Port :", 0x50020000, (25, 73, 44, 11)),
]
ABOUT_TEMPLATE_CONTROLS = [
    (1, "BUTTON", "OK", 0x50010001, (116, 14, 43, 14)),
    (-1, "STATIC", 128, 0x50000003, (11, 13, 20, 20)),
    (-1, "STATIC", "Version 0.03", 0x50020000, (42, 18, 44, 9)),
]
SAVE_LOG_READING_TEXT = "Reading Track Log..."
SAVE_LOG_DONE_TEXT = "Track Log Saved"
SAVE_LOG_FAILED_TEXT = "Save Track Log failed"
# The ports of the prefix that may reach a device: each a simulator's pty, through
# a link of ours. Above 9, so the dialog opens them by their long names; never COM1.
SIM_PORT = 12
SIM_PORTS = (SIM_PORT, 13)
BANNER_NAVY = (16, 40, 96)
VERSION = next(line.split("VERSION")[1].split()[0] for line in (ROOT / "CMakeLists.txt").read_text().splitlines()
               if line.startswith("project(skylift VERSION"))
# Where the uninstall entries are: a per-user product's may be in either.
# The user's values are read last: they are the per-user product's own.
UNINSTALL_KEYS = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall")
# Files the owner puts beside the program, which an uninstall must leave.
OWNERS_FILES = ("brom.dll", "DA_MT3329_OWNER.bin", "scat.txt")


class Failure(Exception):
    pass


class RealDeviceReached(Failure):
    """A COM port of the test prefix leads to a device of this machine (ttyS0 is
    its console): the whole Wine stage stops."""


def reaches_terminal_device(target):
    # The simulator's pty is reached only through the session's link, checked apart.
    return target == "/dev/console" or target.startswith("/dev/tty") or target.startswith("/dev/pts/")


def check(condition, message):
    if not condition:
        raise Failure(message)


class WineSession:
    """Xvfb, a fresh prefix and a wineserver kept alive for the whole run."""

    def __init__(self, work, artifacts):
        self.work = work
        self.artifacts = artifacts
        self.prefix = work / "prefix"
        self.xvfb = None
        self.programs = []
        # The pty of the simulator running behind each of SIM_PORTS, the only
        # device that port may reach, through its own link.
        self.sim_devices = {}
        self.sim_links = {n: work / f"sim-com{n}" for n in SIM_PORTS}
        self.env = dict(os.environ)
        # Set once the start-up sweep has cleared the prefix's links to real devices.
        self.guarded = False

    def require_tools(self):
        missing = [tool for tool in (WINE64, WINE, "/usr/bin/wineserver") if not os.access(tool, os.X_OK)]
        missing += [tool for tool in ("Xvfb", "xdotool", "import", "convert") if not shutil.which(tool)]
        if not (BINFMT_ENTRY.exists() and "enabled" in BINFMT_ENTRY.read_text()):
            missing.append(f"the i386 binfmt_misc entry {BINFMT_ENTRY} (scripts/setup-wine)")
        if missing:
            raise Failure("missing Wine pieces: " + ", ".join(missing))

    def start(self):
        self.require_tools()
        display = next(n for n in range(90, 200) if not pathlib.Path(f"/tmp/.X{n}-lock").exists())
        self.xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's menu builder would write menu entries, .desktop files and icons
        # into the machine's real home for what the tests install: it stays off.
        self.env.update(DISPLAY=f":{display}", WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEARCH="win64")
        deadline = time.time() + 10
        while not pathlib.Path(f"/tmp/.X11-unix/X{display}").exists():
            check(time.time() < deadline and self.xvfb.poll() is None, "Xvfb did not start")
            time.sleep(0.1)
        if self.prefix.exists():
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            shutil.rmtree(self.prefix)
        self.work.mkdir(parents=True, exist_ok=True)
        self.run([WINE64, "wineboot", "--init"], timeout=180)
        self.run(["wineserver", "-w"], timeout=120)
        fonts = self.prefix / "drive_c" / "windows" / "Fonts"
        for font in pathlib.Path("/usr/share/wine/fonts").glob("*.ttf"):
            shutil.copy(font, fonts)
        # No window manager: Wine draws the captions itself. COM1 is the machine's
        # console: no port of the prefix may reach a real device. Wine links COMn to
        # /dev/ttyS(n-1) by itself at every server start unless its Ports key names
        # another path, so both the key and the links lead nowhere.
        settings = ["REGEDIT4", "", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Decorated"="N"', "",
                    r"[HKEY_LOCAL_MACHINE\Software\Wine\Ports]"]
        for n in range(1, 23):
            target = self.port_target(n)
            settings.append(f'"COM{n}"="{target}"')
            link = self.prefix / "dosdevices" / f"com{n}"
            if link.is_symlink() or link.exists():
                link.unlink()
            link.symlink_to(target)
        (self.work / "settings.reg").write_text("\r\n".join(settings) + "\r\n")
        self.run([WINE64, "regedit", "/S", str(self.work / "settings.reg")])
        # A server that ends by itself saves the registry; then one kept for the
        # whole run, whose device manager remaps the ports from the Ports key.
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        # The server leaves the foreground at once; its output must not hold a pipe.
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=30)
        # The first program starts the session's services, which would keep a pipe.
        subprocess.run([WINE64, "reg", "query", r"HKLM\Software\Wine\Ports"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # The device manager may still be linking the machine's ttyS devices to COM
        # numbers the Ports key does not name (com23 and up): sweep until a few
        # rounds in a row find none, then the guard below holds for the whole run.
        deadline = time.time() + 30
        quiet_rounds = 0
        while quiet_rounds < 3:
            removed = self.remove_links_to_real_devices()
            quiet_rounds = 0 if removed else quiet_rounds + 1
            for link, target in removed:
                print(f"wine: removed {link.name} -> {target} from the test prefix")
            check(time.time() < deadline, "the prefix keeps linking a COM port to a real device")
            time.sleep(0.5)
        self.guarded = True
        self.ensure_no_real_ports()

    def run(self, command, timeout=60):
        if self.guarded and str(command[0]) in (WINE64, WINE):
            self.ensure_no_real_ports()
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout)
        check(result.returncode == 0, f"{' '.join(map(str, command))} failed: {result.stderr.strip()[-400:]}")
        return result.stdout

    def port_target(self, n):
        # COM12 and COM13 lead to where a test's simulator puts its link; nothing
        # is there while none runs.
        return self.sim_links[n] if n in SIM_PORTS else self.work / f"no-port-com{n}"

    def com_links(self):
        """Every COM link of the prefix, whatever its number."""
        folder = self.prefix / "dosdevices"
        if not folder.is_dir():
            return []
        return [link for link in folder.iterdir()
                if link.is_symlink() and link.name.lower().startswith("com") and link.name[3:].isdigit()]

    def remove_links_to_real_devices(self):
        removed = []
        for link in self.com_links():
            target = os.path.realpath(link)  # resolves the path only; never opens it
            if reaches_terminal_device(target):
                link.unlink()
                removed.append((link, target))
        return removed

    def ensure_no_real_ports(self):
        """Refuses to go on when any COM link of the prefix reaches a device other
        than the pty of the simulator running behind that port, through the
        session's own link for it."""
        for link in self.com_links():
            reached = os.path.realpath(link)
            n = int(link.name[3:])
            device = self.sim_devices.get(n)
            if reaches_terminal_device(reached) and not (
                    device is not None and os.readlink(link) == str(self.sim_links[n])
                    and reached == os.path.realpath(device)):
                raise RealDeviceReached(f"{link.name.upper()} of the test prefix reaches {reached}: "
                                        "no Wine program may start while it does")

    def launch(self, wine, program, env=None):
        return self.launch_command([wine, str(program)], program.parent, env)

    def launch_command(self, command, cwd, env=None):
        """Starts a Wine program that keeps running; the guard holds as for every start."""
        self.ensure_no_real_ports()
        process = subprocess.Popen(command, env=env or self.env, cwd=cwd,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.programs.append(process)
        return process

    def stop(self):
        for process in self.programs:
            if process.poll() is None:
                process.kill()
        if self.xvfb:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            self.xvfb.terminate()
            self.xvfb.wait()


class Simulator:
    """skylift-sim on a pty that the prefix's COM12 (or another of SIM_PORTS)
    reaches through the session's link for that port."""

    def __init__(self, session, program, name, *options, port=SIM_PORT):
        check(program.exists(), f"{program} was not built")
        check(port in SIM_PORTS and port not in session.sim_devices, f"COM{port} takes no simulator now")
        self.session = session
        self.port = port
        link = session.sim_links[port]
        if link.is_symlink():
            link.unlink()  # left by a simulator that was killed
        self.flash = session.work / f"{name}-flash.bin"
        self.flash.unlink(missing_ok=True)
        self.log = session.work / f"{name}-sim.log"
        self.process = subprocess.Popen([str(program), "--link", str(link), "--flash-file", str(self.flash),
                                         "--verbose", *options],
                                        stdout=subprocess.PIPE, stderr=self.log.open("w"), text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        device = self.process.stdout.readline().strip() if ready else ""
        if not device.startswith("/dev/pts/") or os.path.realpath(link) != os.path.realpath(device):
            self.stop()
            raise Failure(f"the simulator did not start: {device!r}, {self.log.read_text()[-400:]}")
        session.sim_devices[port] = device

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # it saves its flash and removes its link
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.session.sim_devices.pop(self.port, None)

    def notes(self):
        return self.log.read_text(errors="replace")


class Tests:
    def __init__(self, session, build64, build32, linux):
        self.s = session
        self.sim = linux / "sim" / "skylift-sim"
        self.exe64 = build64 / "src" / "app" / "skylift.exe"
        self.exe32 = build32 / "src" / "app" / "skylift.exe"
        self.inspector = build64 / "tests" / "wine" / "inspect_windows.exe"

    # --- looking and acting like a user ---------------------------------
    def windows(self):
        # A slow start of the inspector under a busy machine counts as "nothing yet".
        try:
            return json.loads(self.s.run([WINE64, str(self.inspector)], timeout=20))
        except subprocess.TimeoutExpired:
            return []

    def wait_for(self, what, predicate, timeout=30):
        deadline = time.time() + timeout
        while True:
            found = [w for w in self.windows() if predicate(w)]
            if found:
                return found[0]
            check(time.time() < deadline, f"timed out waiting for {what}")
            time.sleep(0.3)

    def wait_gone(self, what, hwnd, timeout=10):
        deadline = time.time() + timeout
        while any(w["hwnd"] == hwnd for w in self.windows()):
            check(time.time() < deadline, f"{what} did not close")
            time.sleep(0.3)

    # A first start on a busy machine can take a while: real waits are fine here.
    def main_dialog(self, timeout=60):
        return self.wait_for("the main dialog",
                             lambda w: w["text"] == CAPTION and (child(w, 1010) or {}).get("items"), timeout)

    def xdo(self, *args):
        self.s.run(["xdotool", *map(str, args)])

    def click(self, rect):
        self.xdo("mousemove", (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2, "click", 1)

    def start_program(self, wine, exe, timeout=60):
        check(exe.exists(), f"{exe} was not built")
        process = self.s.launch(wine, exe)
        dialog = self.main_dialog(timeout)
        return process, dialog

    def choose_port(self, dialog, index):
        # As a user: open the list, walk down to the entry, take it.
        self.click(child(dialog, 1010)["rect"])
        time.sleep(0.3)
        self.xdo("key", "Home", *["Down"] * index, "Return")
        return self.wait_for(f"COM{index + 1} chosen in the port list",
                             lambda w: w["hwnd"] == dialog["hwnd"] and child(w, 1010)["selection"] == index)

    def choose_image(self, dialog, path):
        image = "Z:" + str(path).replace("/", "\\")
        self.click(child(dialog, 1002)["rect"])
        self.wait_for("the file dialog", lambda w: w["text"] == "Open" and w["class"] == "#32770")
        time.sleep(0.5)  # the name field takes the keys once the dialog has settled
        self.xdo("type", "--delay", "20", image)
        self.xdo("key", "Return")
        return self.wait_for("the chosen image in the dialog",
                             lambda w: w["hwnd"] == dialog["hwnd"] and (child(w, 1007) or {}).get("text") == image)

    def system_menu_entry(self, dialog, from_end, what, predicate, screenshot=None):
        """Opens the system menu from the caption's icon, takes the entry from_end
        places from its end (1: the last) and waits for the window it opens."""
        left, top = dialog["rect"][:2]
        self.xdo("mousemove", left + 10, top + 10, "click", 1)
        self.wait_for("the system menu", lambda w: w["class"] == "#32768")
        if screenshot:
            self.s.run(["import", "-window", "root", str(self.s.artifacts / screenshot)])
        self.xdo("key", *["Up"] * from_end, "Return")
        return self.wait_for(what, predicate)

    def program_folder(self, name, exe, extra=()):
        """A folder with a copy of the program, the simulator's agent and scatter file
        beside it (and any extra files), and a folder of its own for the image."""
        folder = self.s.work / name
        if folder.exists():
            shutil.rmtree(folder)
        (folder / "firmware").mkdir(parents=True)
        check(exe.exists(), f"{exe} was not built")
        shutil.copy(exe, folder)
        result = subprocess.run([str(self.sim), "--write-test-files", str(folder / "files"), "--image-size", "20000"],
                                capture_output=True, text=True, timeout=30)
        check(result.returncode == 0, f"the simulator wrote no test files: {result.stderr.strip()}")
        (folder / "files" / "DA_MT3329_SIM.bin").rename(folder / "DA_MT3329_SIM.bin")
        (folder / "files" / "scat.txt").rename(folder / "scat.txt")
        (folder / "files" / "test-image.bin").rename(folder / "firmware" / "test-image.bin")
        for source in extra:
            check(source.exists(), f"{source} was not built")
            shutil.copy(source, folder)
        return folder

    def download(self, name, dialog, until, timeout, during=None):
        """Presses download and follows the status line and percent label to the
        text until; the pairs seen, in order (also kept as name-status.json).
        during, if given, is called once the press is made, while the update runs."""
        self.s.ensure_no_real_ports()
        watch = subprocess.Popen([WINE64, str(self.inspector), "watch", str(dialog["hwnd"]), str(timeout), until],
                                 env=self.s.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.s.programs.append(watch)
        # The watcher's first line (the texts before the press) says it is ready.
        ready, _, _ = select.select([watch.stdout], [], [], 30)
        first = watch.stdout.readline() if ready else ""
        check(first.startswith("{"), "the status watcher did not start")
        self.click(child(dialog, 1003)["rect"])
        if during:
            try:
                during()
            except BaseException:
                watch.kill()
                watch.communicate()
                raise
        try:
            out, _ = watch.communicate(timeout=timeout + 30)
        except subprocess.TimeoutExpired:
            watch.kill()
            out, _ = watch.communicate()
        out = first + out
        seen = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        (self.s.artifacts / f"{name}-status.json").write_text(json.dumps(seen, indent=1))
        check(watch.returncode == 0 and seen and seen[-1]["status"] == until,
              f"the update did not reach {until!r}; the status line read: {[p['status'] for p in seen][-8:]}")
        return seen

    def second_update_from_the_folder_is_refused(self, folder, image):
        """While the dialog's update holds the image folder's staging file (opened by
        the strict stand-in library), the command line's update of the same image
        on another port keeps off it."""
        staging = folder / "firmware" / STAGING_NAME
        deadline = time.time() + 30
        while not staging.exists():
            check(time.time() < deadline, "the update made no staging file")
            time.sleep(0.2)
        before = staging.read_bytes()
        cli = self.exe64.parents[2] / "src" / "cli" / "skylift-cli.exe"
        out, err = self.s.work / "second-update-out.txt", self.s.work / "second-update-err.txt"
        self.s.ensure_no_real_ports()
        with out.open("w") as stdout, err.open("w") as stderr:
            second = subprocess.run([WINE64, str(cli), "update", windows_path(image), "--port", "COM13",
                                     "--agent", windows_path(folder / "DA_MT3329_SIM.bin"),
                                     "--scatter", windows_path(folder / "scat.txt")],
                                    env=self.s.env, cwd=folder, stdout=stdout, stderr=stderr, timeout=120)
        complaints = err.read_text(errors="replace")
        check(second.returncode == 73 and "another update is using" in complaints,
              f"a second update from the same folder ended with {second.returncode}: {complaints[-400:]}")
        check(staging.read_bytes() == before, "the second update touched the first one's staging file")

    def check_from_string_table(self, exe, text):
        """text is one of the program's string-table texts, a reason from the system
        put in place of each %1, %2."""
        text = text.replace("\r\n", "\n")
        for template in pe_dialogs.string_table(exe).values():
            pattern = "".join(".+" if part.startswith("%") else re.escape(part)
                              for part in re.split(r"(%[1-9])", template))
            if re.fullmatch(pattern, text, re.DOTALL):
                return template
        raise Failure(f"{text!r} is not from the string table of {exe.name}")

    def message_box_text(self, box):
        # The static control with the text; the buttons and the icon have their own ids.
        texts = [c["text"] for c in box["children"] if c["class"].lower() == "static" and c["text"]]
        check(texts, f"the message box shows no text: {box['children']}")
        return texts[0]

    def end_session_mid_flash(self, process, dialog):
        """Asks Wine to end the session (as a shutdown or logoff does) while the
        image is being written: the program must say "not now" and live on."""
        # Download took the keyboard's control away: another that works has it now.
        ready = self.wait_for("the buttons taken for the update",
                              lambda w: w["hwnd"] == dialog["hwnd"] and not child(w, 1003)["enabled"])
        focused = child(ready, ready.get("focus", 0))
        check(focused is not None and focused["enabled"] and focused["visible"],
              f"the keyboard reaches no working control after Download (focus: {ready.get('focus')})")
        self.wait_for("the image download under way",
                      lambda w: w["hwnd"] == dialog["hwnd"] and child(w, 1005)["text"] == IMAGE_PROGRESS_TEXT
                      and child(w, 1009)["text"] != "100%", timeout=90)
        self.s.ensure_no_real_ports()
        asked = subprocess.run([WINE64, "wineboot", "--end-session"], env=self.s.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        check(asked.returncode != 0, "wineboot was told the session may end while the image was being written")
        time.sleep(1)
        check(process.poll() is None, f"the session's end ended the program mid-flash ({process.returncode})")
        check(any(w["hwnd"] == dialog["hwnd"] for w in self.windows()), "the dialog is gone after the session's end")

    def end_program(self, process, dialog):
        close = child(dialog, 2)
        self.click(close["rect"])
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after Close")
        check(process.returncode == 0, f"the program ended with {process.returncode}")

    # --- the tests ------------------------------------------------------
    def test_dialog_templates_of_both_builds(self):
        # Read from the built programs themselves: what the resource compiler made
        # of the script, before any system reworks a style.
        for exe in (self.exe32, self.exe64):
            main = pe_dialogs.dialog(exe, 102)
            check(main is not None, f"{exe} holds no dialog 102")
            check(main["extended"] and main["style"] == 0x90CA00C0 and main["exstyle"] == 0x40000,
                  f"dialog 102 of {exe}: extended {main['extended']}, style {main['style']:#x}, "
                  f"exstyle {main['exstyle']:#x}")
            check((main["rect"], main["caption"], main["font"]) == ((0, 0, 323, 311), "Skylift", (10, "Arial")),
                  f"dialog 102 of {exe}: {main['rect']}, {main['caption']!r}, {main['font']}")
            controls = [template_control(c) for c in main["controls"]]
            check(controls == MAIN_TEMPLATE_CONTROLS, f"dialog 102 of {exe} holds {controls}")
            group = next(c for c in main["controls"] if c["id"] == 1001)
            check(group["exstyle"] == WS_EX_DLGMODALFRAME, f"the group box's exstyle is {group['exstyle']:#x}")

            about = pe_dialogs.dialog(exe, 131)
            check(about is not None, f"{exe} holds no dialog 131")
            check(not about["extended"] and about["style"] == 0x80C800C0,
                  f"dialog 131 of {exe}: extended {about['extended']}, style {about['style']:#x}")
            check((about["rect"], about["caption"], about["font"]) == ((0, 0, 166, 46), "Dialog", (10, "Arial")),
                  f"dialog 131 of {exe}: {about['rect']}, {about['caption']!r}, {about['font']}")
            controls = [template_control(c) for c in about["controls"]]
            check(controls == ABOUT_TEMPLATE_CONTROLS, f"dialog 131 of {exe} holds {controls}")

    def test_dialog_opens_with_its_start_texts(self):
        process, dialog = self.start_program(WINE64, self.exe64)
        check(dialog["class"] == "#32770", f"the main window is a {dialog['class']}")
        for control_id, text in START_TEXTS.items():
            control = child(dialog, control_id)
            check(control is not None, f"control {control_id} is missing")
            check(control["text"] == text, f"control {control_id} reads {control['text']!r}, not {text!r}")
        check(child(dialog, 1000)["text"].replace("\r", "") == WARNING_TEXT,
              f"warning text reads {child(dialog, 1000)['text']!r}")
        check(not child(dialog, 1008)["visible"], "the hidden label 1008 is visible")
        for control_id in (1002, 1003, 2, 1010):
            check(child(dialog, control_id)["enabled"], f"control {control_id} is disabled")
        style = dialog["style"] & ~WS_CLIPSIBLINGS
        check(style & 0xFFFF0000 == 0x90CA0000, f"dialog style {style:#x}")
        check(dialog["exstyle"] & WS_EX_APPWINDOW, "the dialog has no taskbar button style")
        for control_id, expected in CONTROL_STYLES.items():
            actual = child(dialog, control_id)["style"]
            check(actual == expected, f"control {control_id} has style {actual:#x}, not {expected:#x}")
        check(child(dialog, 1001)["exstyle"] & WS_EX_DLGMODALFRAME, "the group box lost its frame")
        order = [c["id"] for c in dialog["children"]]
        check(order == [1002, 1003, 2, 1000, 1001, 1005, 1006, 1007, 1008, 1009, 1010, 1011],
              f"controls in the order {order}")
        self.end_program(process, dialog)

    def test_port_list_is_com1_to_com22_in_numeric_order(self):
        process, dialog = self.start_program(WINE64, self.exe64)
        combo = child(dialog, 1010)
        expected = [f"COM{n}" for n in range(1, 23)]
        check(combo["items"] == expected, f"port list is {combo['items']}")
        check(0 <= combo["selection"] < 22, f"no port selected ({combo['selection']})")
        self.end_program(process, dialog)

    def test_screenshot_shows_the_banner_and_controls(self):
        process, dialog = self.start_program(WINE64, self.exe64)
        time.sleep(0.5)  # let the first paint finish
        shot = self.s.artifacts / "skylift-dialog.png"
        self.s.run(["import", "-window", "root", str(shot)])
        left, top = dialog["client_origin"]
        # The banner's place in the client area: 105, 10 to 457, 86.
        banner = pixels(self.s, shot, left + 105, top + 10, 352, 76)
        colours = {p for row in banner for p in row}
        check(BANNER_NAVY in colours, "the banner's navy is not on the screen")
        check((255, 255, 255) not in colours, "white banner pixels were drawn instead of left out")
        check((254, 255, 255) in colours, "the off-white line of the banner is missing")
        # The dialog background shows through where the banner is white.
        corner = banner[0][0]
        check(corner == pixels(self.s, shot, left + 2, top + 2, 1, 1)[0][0],
              f"the banner's white corner shows {corner}, not the dialog background")
        self.end_program(process, dialog)

    def test_about_box_opens_from_the_system_menu_and_closes_with_ok(self):
        process, dialog = self.start_program(WINE64, self.exe64)
        about = self.system_menu_entry(dialog, 1, "the About box", lambda w: w["text"] == "Dialog",
                                       screenshot="skylift-system-menu.png")
        texts = [c["text"] for c in about["children"]]
        check("Version 0.03" in texts, f"About box texts: {texts}")
        ok = child(about, 1)
        check(ok is not None and ok["text"] == "OK", "the About box has no OK button")
        check(len(about["children"]) == 3, f"the About box holds {len(about['children'])} controls, not 3: {texts}")
        self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-about.png")])
        icons = [c for c in about["children"] if c["class"] == "Static" and c["style"] & 0x1F == 3]
        check(len(icons) == 1, "the About box shows no icon")
        owner = next(w for w in self.windows() if w["hwnd"] == dialog["hwnd"])
        check(not owner["enabled"], "the main dialog stays usable under the About box: not modal")
        self.click(ok["rect"])
        self.wait_gone("the About box", about["hwnd"])
        self.end_program(process, self.main_dialog())

    def test_download_without_an_image_says_so(self):
        process, dialog = self.start_program(WINE64, self.exe64)
        self.click(child(dialog, 1003)["rect"])
        box = self.wait_for("the message box",
                            lambda w: w["text"] == CAPTION and w["hwnd"] != dialog["hwnd"])
        texts = [c["text"] for c in box["children"]]
        check(NO_IMAGE_TEXT in texts, f"message box texts: {texts}")
        self.check_from_string_table(self.exe64, self.message_box_text(box))
        self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-no-image.png")])
        self.xdo("key", "Return")
        self.wait_gone("the message box", box["hwnd"])
        dialog = self.main_dialog()
        check(child(dialog, 1003)["enabled"], "the download button stayed disabled")

        # A good image that is gone when Download is pressed is not called wrong:
        # the box says why in its own text, with the system's words.
        folder = self.s.work / "vanished"
        folder.mkdir(exist_ok=True)
        body = bytes(range(256)) * 4
        image = folder / "r1.bin"
        image.write_bytes(body + zlib.crc32(body).to_bytes(4, "little"))
        dialog = self.choose_image(dialog, image)
        image.unlink()
        status = child(dialog, 1005)["text"]
        self.click(child(dialog, 1003)["rect"])
        box = self.wait_for("the refusal's message box",
                            lambda w: w["text"] == CAPTION and w["hwnd"] != dialog["hwnd"])
        said = self.message_box_text(box)
        template = self.check_from_string_table(self.exe64, said)
        check(template.startswith("The firmware file cannot be opened: %1."),
              f"a vanished image was refused with {said!r}")
        self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-image-gone.png")])
        self.xdo("key", "Return")
        self.wait_gone("the message box", box["hwnd"])
        dialog = self.main_dialog()
        check(child(dialog, 1005)["text"] == status and child(dialog, 1003)["enabled"],
              f"the refusal changed the dialog: {child(dialog, 1005)['text']!r}")
        check(not (folder / STAGING_NAME).exists(), "a staging file was left")
        self.end_program(process, dialog)

    def test_shipped_32_bit_program_starts(self):
        process, dialog = self.start_program(WINE, self.exe32, timeout=120)
        check(child(dialog, 1003)["text"] == "Download and Update", "the 32-bit dialog lacks its texts")
        check(len(child(dialog, 1010)["items"]) == 22, "the 32-bit dialog lacks its port list")
        self.end_program(process, dialog)

    def test_flash_library_binds_by_ordinal_in_32_bit(self):
        folder = self.exe32.parents[2] / "tests" / "wine" / "fake_brom"
        log = self.s.work / "fake-brom.log"
        log.unlink(missing_ok=True)
        env = dict(self.s.env, SKYLIFT_FAKE_BROM_LOG="Z:" + str(log).replace("/", "\\"))
        self.s.ensure_no_real_ports()
        result = subprocess.run([WINE, str(folder / "bind_brom.exe")], env=env, cwd=folder,
                                capture_output=True, text=True, timeout=120)
        check(result.returncode == 0, f"binding check failed:\n{result.stdout}{result.stderr[-400:]}")
        calls = [line.split()[0] for line in log.read_text().splitlines() if not line.startswith("callback")]
        expected = ["25", "13", "29", "31", "15", "47", "20", "50", "10", "33", "22", "26", "14"]
        check(calls == expected, f"the library saw the calls {calls}")
        check(re.search(r"path=C:\\users\\[^ ]+\\Temp\\Telvora_FW_Temp\.bin bytes=4$", log.read_text(), re.M | re.I),
              f"a path argument arrived garbled, or the image was not read: {log.read_text()[-300:]}")

    def test_update_without_a_logger_fails_honestly_from_the_worker(self):
        # A good image, chosen in the file dialog as a user would. No logger is
        # connected (the prefix's ports lead nowhere; Wine still opens them, as dead
        # handles), so the worker thread ends the update with a failure text and
        # gives the buttons back; no message box, no success.
        folder = self.s.work / "firmware"
        folder.mkdir(exist_ok=True)
        body = bytes((i * 7 + 3) & 0xFF for i in range(4096))
        (folder / "r1.bin").write_bytes(body + zlib.crc32(body).to_bytes(4, "little"))
        image = "Z:" + str(folder / "r1.bin").replace("/", "\\")

        process, dialog = self.start_program(WINE64, self.exe64)
        self.click(child(dialog, 1002)["rect"])
        self.wait_for("the file dialog", lambda w: w["text"] == "Open" and w["class"] == "#32770")
        time.sleep(0.5)  # the name field takes the keys once the dialog has settled
        self.xdo("type", "--delay", "20", image)
        self.xdo("key", "Return")
        dialog = self.wait_for("the chosen image in the dialog",
                               lambda w: w["text"] == CAPTION and (child(w, 1007) or {}).get("text") == image)
        self.click(child(dialog, 1003)["rect"])
        dialog = self.wait_for("the buttons to be given back",
                               lambda w: w["text"] == CAPTION and child(w, 1003) and not child(w, 1003)["enabled"],
                               timeout=10)
        check(not child(dialog, 1002)["enabled"], "the file button stayed enabled during the update")
        dialog = self.wait_for("the end of the update",
                               lambda w: w["text"] == CAPTION and (child(w, 1005) or {}).get("text") in FAILURE_TEXTS
                               and child(w, 1003)["enabled"] and child(w, 1002)["enabled"], timeout=180)
        check(not [w for w in self.windows() if w["text"] == CAPTION and w["hwnd"] != dialog["hwnd"]],
              "a message box appeared for a good image")
        self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-update-failed.png")])
        self.end_program(process, dialog)

    def test_full_update_of_the_simulated_logger_in_64_bit(self):
        # The whole update as a user runs it: the logger on COM12, the image chosen
        # in the file dialog, download pressed; the open flash engine writes the
        # simulator's flash through "\\.\COM12" after the dialog's own exchanges
        # on "//.//COM12".
        folder = self.program_folder("full-update-64", self.exe64)
        image = folder / "firmware" / "test-image.bin"
        sim = Simulator(self.s, self.sim, "full-update-64", "--address", "0A1B2C3D4E5F", "--restart-ms", "500")
        try:
            process, dialog = self.start_program(WINE64, folder / "skylift.exe")
            dialog = self.choose_port(dialog, SIM_PORT - 1)
            check(child(dialog, 1010)["items"][SIM_PORT - 1] == f"COM{SIM_PORT}", "the list has no COM12 there")
            dialog = self.choose_image(dialog, image)
            seen = self.download("full-update-64", dialog, SUCCESS_TEXT, timeout=150,
                                 during=lambda: self.end_session_mid_flash(process, dialog))
            self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-update-done.png")])
            statuses = [p["status"] for p in seen]
            check(IMAGE_PROGRESS_TEXT in statuses, f"no image progress was shown: {statuses}")
            # The last step can stand too short to be seen before the finish text
            # replaces the status; the label keeps its 100% then.
            percents = [p["percent"] for p in seen if p["status"] in (IMAGE_PROGRESS_TEXT, FINISHING_TEXT)]
            check(len(set(percents)) > 2 and "100%" in percents, f"the percent label showed only {percents}")
            dialog = self.main_dialog()
            check(child(dialog, 1003)["enabled"] and child(dialog, 1002)["enabled"], "the buttons were not given back")
            self.end_program(process, dialog)
        finally:
            sim.stop()
        body = image.read_bytes()[:-4]
        flash = sim.flash.read_bytes() if sim.flash.exists() else b""
        check(flash[:len(body)] == body, f"the simulator's flash ({len(flash)} bytes) does not hold the image body")
        check(flash[len(body):] == b"\xff" * (len(flash) - len(body)), "the flash was written beyond the image")
        check(not (folder / "firmware" / STAGING_NAME).exists(), "the staging file was left behind")
        notes = sim.notes()
        check("address written: 0A1B2C3D4E5F" in notes, "the Bluetooth address was not written back")
        # Bytes still in the driver's queue when the port closes must reach the line.
        check("post-update command: restarting" in notes, "the post-update command never reached the logger")
        speeds = [line.split("line speed now ")[1] for line in notes.splitlines() if "line speed now " in line]
        times = [p["ms"] for p in seen if p["status"] in (CALLBACK_TEXTS[0], FINISHING_TEXT)]
        print(f"wine:   line speeds of the flash under Wine: {speeds or ['115200 bit/s only']}; "
              f"agent and image took {(times[-1] - times[0]) / 1000:.1f} s")

    def test_batch_update_of_two_simulated_loggers_by_the_command_line_in_64_bit(self):
        # skylift-cli.exe updates the loggers on COM12 and COM13 at once: a child of
        # its own for each (CreateProcessW, its own pipes, status channel and stop
        # event), each with its own copy of the image, one table at the end.
        cli = self.exe64.parents[2] / "src" / "cli" / "skylift-cli.exe"
        folder = self.program_folder("batch-64", cli)
        image = folder / "firmware" / "test-image.bin"
        # Only where the command line names it, by a path that needs quotes to stay one argument.
        agent = folder / "the agent's files" / "DA_MT3329_SIM.bin"
        agent.parent.mkdir()
        (folder / "DA_MT3329_SIM.bin").rename(agent)
        addresses = {12: "0A1B2C3D4E51", 13: "0A1B2C3D4E52"}
        sims = {}
        out, err = folder / "batch-out.txt", folder / "batch-err.txt"
        try:
            for port, address in addresses.items():
                sims[port] = Simulator(self.s, self.sim, f"batch-64-com{port}", "--address", address,
                                       "--restart-ms", "500", port=port)
            self.s.ensure_no_real_ports()
            # Output to files: a pipe may be held open by the session's services.
            with out.open("w") as stdout, err.open("w") as stderr:
                result = subprocess.run([WINE64, str(folder / "skylift-cli.exe"), "update", windows_path(image),
                                         "--port", "COM12", "--port", "COM13", "--agent", windows_path(agent)],
                                        env=self.s.env, cwd=folder, stdout=stdout, stderr=stderr, timeout=400)
        finally:
            for sim in sims.values():
                sim.stop()
        printed, complaints = out.read_text(errors="replace"), err.read_text(errors="replace")
        (self.s.artifacts / "batch-64-out.txt").write_text(printed)
        (self.s.artifacts / "batch-64-err.txt").write_text(complaints)
        check(result.returncode == 0, f"the batch ended with {result.returncode}:\n{printed[-800:]}\n{complaints[-800:]}")
        table = printed[printed.rfind("\nPORT "):].splitlines()[2:] if "\nPORT " in printed else []
        rows = {line.split()[0]: line for line in table if line.split()}
        body = image.read_bytes()[:-4]
        for port, address in addresses.items():
            row = rows.get(f"COM{port}", "")
            pretty = ":".join(address[i:i + 2] for i in range(0, 12, 2))
            check(pretty in row and " ok " in row, f"COM{port}'s row of the table is {row!r}:\n{printed[-800:]}")
            check(f"COM{port}: Download and Update Successfully" in printed,
                  f"COM{port}'s lines were not carried with the port in front:\n{printed[-800:]}")
            flash = sims[port].flash.read_bytes() if sims[port].flash.exists() else b""
            check(flash[:len(body)] == body, f"COM{port}'s flash ({len(flash)} bytes) does not hold the image body")
            check(flash[len(body):] == b"\xff" * (len(flash) - len(body)), f"COM{port}'s flash was written beyond the image")
            notes = sims[port].notes()
            check(f"address written: {address}" in notes, f"COM{port}'s logger did not get its own address back")
            for other in set(addresses.values()) - {address}:
                check(f"address written: {other}" not in notes, f"COM{port}'s logger got another logger's address")
        check(not (folder / "firmware" / STAGING_NAME).exists(), "a staging file was left beside the image")
        drive = self.s.prefix / "drive_c"
        left = [*drive.glob("users/*/AppData/Local/Temp/skylift-batch-*"), *drive.glob("windows/temp/skylift-batch-*")]
        check(not left, f"the private folders of the image copies were left: {left}")
        # --all takes the ports the logger's driver names; Wine names none, and
        # no port is touched for that.
        self.s.ensure_no_real_ports()
        with out.open("w") as stdout, err.open("w") as stderr:
            every = subprocess.run([WINE64, str(folder / "skylift-cli.exe"), "update", windows_path(image), "--all"],
                                   env=self.s.env, cwd=folder, stdout=stdout, stderr=stderr, timeout=120)
        complaints = err.read_text(errors="replace")
        check(every.returncode == 69 and "no port is the logger driver's" in complaints,
              f"--all without a driver's port ended with {every.returncode}: {complaints[-400:]}")
        # The help offers what runs here: no simulated logger on Windows.
        self.s.ensure_no_real_ports()
        with out.open("w") as stdout, err.open("w") as stderr:
            helped = subprocess.run([WINE64, str(folder / "skylift-cli.exe"), "--help"],
                                    env=self.s.env, cwd=folder, stdout=stdout, stderr=stderr, timeout=60)
        helptext = out.read_text(errors="replace").replace("\r", "")
        section = helptext.split("Subcommands:\n", 1)[-1].split("\n\n", 1)[0] if "Subcommands:" in helptext else ""
        commands = [line.split()[0] for line in section.splitlines() if line.split()]
        check(helped.returncode == 0 and "update" in commands and "sim" not in commands,
              f"skylift-cli --help ({helped.returncode}) offers {commands}")

    def test_save_track_log_from_the_system_menu_in_64_bit(self):
        # The logger's track log saved as a user saves it: the logger on COM12, "Save
        # Track Log..." from the system menu, a name typed into the save dialog. One
        # 64 KiB sector at the firmware's 38400 bit/s: about 35 s.
        log_points = 400
        folder = self.s.work / "save-log-64"
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
        saved = folder / "tracks.bin"
        sim = Simulator(self.s, self.sim, "save-log-64", "--log-size", "65536", "--log-points", str(log_points))
        try:
            process, dialog = self.start_program(WINE64, self.exe64)
            dialog = self.choose_port(dialog, SIM_PORT - 1)
            before = child(dialog, 1005)["text"]
            save = self.system_menu_entry(dialog, 2, "the save dialog",
                                          lambda w: w["class"] == "#32770" and w["hwnd"] != dialog["hwnd"]
                                          and w["text"] != CAPTION)
            time.sleep(0.5)  # the name field takes the keys once the dialog has settled
            # The field holds the proposed name, selected or not: replace it whole.
            self.xdo("key", "End", "shift+Home", "BackSpace")
            self.xdo("type", "--delay", "20", windows_path(saved))
            self.xdo("key", "Return")
            self.wait_gone("the save dialog", save["hwnd"], timeout=30)
            # Polled: the read stands for half a minute, each text for a second or more.
            statuses = []
            begun = time.time()
            deadline = begun + 300
            while True:
                dialog = next((w for w in self.windows() if w["hwnd"] == dialog["hwnd"]), dialog)
                status = child(dialog, 1005)["text"]
                if not statuses or statuses[-1]["status"] != status:
                    statuses.append({"status": status, "percent": child(dialog, 1009)["text"],
                                     "buttons": [child(dialog, 1002)["enabled"], child(dialog, 1003)["enabled"]],
                                     "s": round(time.time() - begun, 1)})
                if status.startswith((SAVE_LOG_DONE_TEXT, SAVE_LOG_FAILED_TEXT)):
                    break
                check(process.poll() is None, f"the program ended ({process.returncode}) during the save")
                check(time.time() < deadline, f"the save did not end; the status line read {status!r}")
                time.sleep(0.5)
            (self.s.artifacts / "save-log-64-status.json").write_text(json.dumps(statuses, indent=1))
            self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-track-log-saved.png")])
            shown = [p["status"] for p in statuses]
            check(status.startswith(SAVE_LOG_DONE_TEXT),
                  f"the save ended with {status!r}; the status line read {shown[-8:]}")
            check(status != before, "the status line never changed")
            reading = [p for p in statuses if p["status"].startswith(SAVE_LOG_READING_TEXT)]
            check(reading, f"no progress was shown during the read: {shown}")
            check(not any(any(p["buttons"]) for p in reading), "the buttons stayed enabled during the read")
            check(child(dialog, 1003)["enabled"] and child(dialog, 1002)["enabled"], "the buttons were not given back")
            self.end_program(process, dialog)
        finally:
            sim.stop()
        notes = sim.notes()
        check("logging off" in notes and "logging on" in notes[notes.rindex("logging off"):],
              "logging was not turned back on after the read")
        check(saved.exists() and saved.stat().st_size > 0, f"no track log was saved at {saved}")
        data = saved.read_bytes()
        # The read ends at the logger's write address, within its one sector.
        check(0 < len(data) <= 65536 and len(data) % 2 == 0,
              f"the saved log is {len(data)} bytes, not the written part of one 64 KiB sector")
        check(not [f for f in folder.iterdir() if f != saved], f"left beside the log: {list(folder.iterdir())}")
        if shutil.which("gpsbabel"):
            gpx = folder / "tracks.gpx"
            result = subprocess.run(["gpsbabel", "-t", "-w", "-i", "mtk-bin", "-f", str(saved), "-o", "gpx",
                                     "-F", str(gpx)], capture_output=True, text=True, timeout=60)
            check(result.returncode == 0, f"gpsbabel refused the saved log: {result.stderr.strip()[-400:]}")
            points = gpx.read_text().count("<trkpt ")
            check(points == log_points, f"gpsbabel found {points} track points in the saved log, not {log_points}")
        else:
            print("wine:   gpsbabel is not installed: the saved log was not converted")

    def test_shipped_program_runs_an_update_through_brom_dll(self):
        # The 32-bit program binds the stand-in brom.dll beside it by ordinal; the
        # stand-in calls the four callbacks, held back a little so that every text
        # they set is seen. The logger's sentences go to the simulator on COM12.
        stand_in = self.exe32.parents[2] / "tests" / "wine" / "fake_brom" / "brom.dll"
        folder = self.program_folder("brom-update-32", self.exe32, [stand_in])
        image = folder / "firmware" / "test-image.bin"
        log = self.s.work / "brom-update-32.log"
        log.unlink(missing_ok=True)
        env = dict(self.s.env, SKYLIFT_FAKE_BROM_LOG=windows_path(log), SKYLIFT_FAKE_BROM_STEP_MS="300")
        # An address of its own: only the one read from this logger can come back to it.
        sim = Simulator(self.s, self.sim, "brom-update-32", "--address", "1C2D3E4F5A6B", "--restart-ms", "500")
        try:
            process = self.s.launch(WINE, folder / "skylift.exe", env)
            dialog = self.choose_port(self.main_dialog(120), SIM_PORT - 1)
            dialog = self.choose_image(dialog, image)
            seen = self.download("brom-update-32", dialog, SUCCESS_TEXT, timeout=180,
                                 during=lambda: self.second_update_from_the_folder_is_refused(folder, image))
            statuses = [p["status"] for p in seen]
            shown = [t for i, t in enumerate(statuses) if t in CALLBACK_TEXTS and (i == 0 or statuses[i - 1] != t)]
            check(shown == [CALLBACK_TEXTS[0], CALLBACK_TEXTS[1], CALLBACK_TEXTS[2], CALLBACK_TEXTS[3]],
                  f"the callbacks' texts came as {shown}")
            percents = [p["percent"] for p in seen if p["status"] in CALLBACK_TEXTS]
            for value in ("50%", "45%", "100%"):
                check(value in percents, f"the percent label never read {value}: {percents}")
            check(FINISHING_TEXT in statuses, "the finish text did not follow the download")
            self.end_program(process, self.main_dialog())
        finally:
            sim.stop()
        calls = [line for line in log.read_text().splitlines() if not line.startswith("callback")]
        staging = windows_path(folder / "firmware" / STAGING_NAME)
        expected = ["25 CreateAgentHandle was=0", "13 CreateDownloadHandle was=0",
                    "29 ConfigureAgent handle=0xa6e0 value=3072",
                    f"31 LoadAgentFile handle=0xa6e0 path={windows_path(folder / 'DA_MT3329_SIM.bin')}",
                    f"15 LoadScatterFile handle=0xd0d0 path={windows_path(folder / 'scat.txt')}",
                    "47 ConfigureDownload handle=0xd0d0 value=256",
                    f"20 LoadImageFile handle=0xd0d0 index=0 path={staging} bytes={len(image.read_bytes()) - 4}",
                    "50 ConfigureImage handle=0xd0d0 index=0 value=1",
                    f"10 RunDownload port={SIM_PORT} agent=0xa6e0 image=0xd0d0 out=1,1",
                    "33 UnloadAgent handle=0xa6e0", "22 UnloadImage handle=0xd0d0 index=0",
                    "26 DestroyAgentHandle handle=0xa6e0", "14 DestroyDownloadHandle handle=0xd0d0"]
        check([c.lower() for c in calls] == [e.lower() for e in expected],
              "the library saw the calls\n  " + "\n  ".join(calls))
        check(not (folder / "firmware" / STAGING_NAME).exists(), "the staging file was left behind")
        check("address written: 1C2D3E4F5A6B" in sim.notes(), "the Bluetooth address was not written back")

    def test_shipped_program_refuses_a_brom_dll_that_lacks_an_operation(self):
        # The stand-in without ordinal 10: bound nowhere, called never. Download
        # says why in a message box before anything reaches the logger; no worker
        # starts, and the program lives on.
        lacking = self.exe32.parents[2] / "tests" / "wine" / "fake_brom" / "lacking_10" / "brom.dll"
        folder = self.program_folder("brom-refused-32", self.exe32, [lacking])
        log = self.s.work / "brom-refused-32.log"
        log.unlink(missing_ok=True)
        sentences = self.s.work / "brom-refused-32-sentences.log"
        sentences.unlink(missing_ok=True)
        env = dict(self.s.env, SKYLIFT_FAKE_BROM_LOG=windows_path(log))
        sim = Simulator(self.s, self.sim, "brom-refused-32", "--address", "0A1B2C3D4E5F", "--log", str(sentences))
        try:
            process = self.s.launch(WINE, folder / "skylift.exe", env)
            dialog = self.choose_port(self.main_dialog(120), SIM_PORT - 1)
            dialog = self.choose_image(dialog, folder / "firmware" / "test-image.bin")
            status = child(dialog, 1005)["text"]
            self.click(child(dialog, 1003)["rect"])
            box = self.wait_for("the refusal's message box",
                                lambda w: w["text"] == CAPTION and w["hwnd"] != dialog["hwnd"], timeout=60)
            said = " ".join(c["text"] for c in box["children"])
            for part in ("The flash library cannot be used: brom.dll lacks ordinal 10;",
                         "Nothing was sent to the logger."):
                check(part in said, f"the message box says {said!r}")
            self.check_from_string_table(self.exe32, self.message_box_text(box))
            self.s.run(["import", "-window", "root", str(self.s.artifacts / "skylift-brom-refused.png")])
            self.xdo("key", "Return")
            self.wait_gone("the message box", box["hwnd"])
            check(process.poll() is None, f"the program ended ({process.returncode}) after the refusal")
            dialog = self.main_dialog()
            check(child(dialog, 1003)["enabled"] and child(dialog, 1002)["enabled"], "the buttons were not given back")
            check(child(dialog, 1005)["text"] == status,
                  f"the status line changed from {status!r} to {child(dialog, 1005)['text']!r}: an update started")
            self.end_program(process, dialog)
        finally:
            sim.stop()
        received = sentences.read_text(errors="replace") if sentences.exists() else ""
        check(received == "" and "$PMTK492" not in sim.notes(), f"the logger was sent:\n{received[-400:]}")
        check(not log.exists(), f"the refused library was called:\n{log.read_text() if log.exists() else ''}")
        check(not (folder / "firmware" / STAGING_NAME).exists(), "a staging file was written")
        flash = sim.flash.read_bytes() if sim.flash.exists() else b""
        check(flash.strip(b"\xff") == b"", "the simulator's flash was written")

    def test_a_com_port_on_a_console_stops_every_program_start(self):
        # Wine puts a ttyS device it finds on the first COM number its Ports key does
        # not name. Planted here as Wine would: nothing may start, not even the
        # inspector, and no program of the test may be left running.
        planted = self.s.prefix / "dosdevices" / "com23"
        check(not planted.is_symlink() and not planted.exists(), "com23 is already in the prefix")
        started = len(self.s.programs)
        planted.symlink_to("/dev/ttyS0")
        try:
            for name, start in (("skylift.exe", lambda: self.s.launch(WINE64, self.exe64)),
                                ("the inspector", self.windows)):
                try:
                    start()
                except RealDeviceReached as refusal:
                    check("COM23" in str(refusal) and "/dev/ttyS0" in str(refusal), f"refused with: {refusal}")
                else:
                    raise Failure(f"{name} was started with com23 -> /dev/ttyS0 in the prefix")
            check(len(self.s.programs) == started, "a program was started")
        finally:
            planted.unlink()
        self.s.ensure_no_real_ports()

    def uninstall_entries(self):
        """DisplayName -> the values of its uninstall entry (32-bit view). An entry's
        values may lie in the user's key and the machine's (Wine writes its own
        part of a per-user entry into the machine's): both are read, by product."""
        by_key = {}
        for root in UNINSTALL_KEYS:
            query = subprocess.run([WINE64, "reg", "query", root, "/s", "/reg:32"], env=self.s.env,
                                   capture_output=True, text=True, timeout=60)
            values = None
            for line in query.stdout.splitlines():
                if line.startswith("HKEY_"):
                    values = by_key.setdefault(line.rsplit("\\", 1)[-1].upper(), {})
                    continue
                parts = line.split(None, 2)
                if values is not None and len(parts) >= 2 and parts[1].startswith("REG_"):
                    values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return {values["DisplayName"]: values for values in by_key.values() if "DisplayName" in values}

    def installed_products(self):
        """DisplayName -> DisplayVersion of the prefix's uninstall entries."""
        return {name: values.get("DisplayVersion") for name, values in self.uninstall_entries().items()}

    def user_path(self):
        query = subprocess.run([WINE64, "reg", "query", r"HKCU\Environment", "/v", "PATH"], env=self.s.env,
                               capture_output=True, text=True, timeout=60)
        line = next((l for l in query.stdout.splitlines() if l.split()[:1] == ["PATH"]), "")
        return line.split(None, 2)[2] if len(line.split(None, 2)) == 3 else ""

    def interactive_msiexec(self, what, done_text, *arguments):
        """Runs msiexec as an owner does, with its dialogs: waits for the end
        dialog saying done_text and closes it with Finish."""
        self.s.ensure_no_real_ports()
        process = self.s.launch_command([WINE64, "msiexec", *arguments], self.s.work)
        end = self.wait_for(f"the end of the {what}",
                            lambda w: w["text"] == "Skylift" and any(done_text in c["text"] for c in w["children"]
                                                                     if c["visible"]), timeout=240)
        self.s.run(["import", "-window", "root", str(self.s.artifacts / f"installer-{what}-end.png")])
        finish = next((c for c in end["children"] if c["text"] == "Finish"), None)
        check(finish is not None, f"the end of the {what} has no Finish button: {end['children']}")
        self.click(finish["rect"])
        try:
            process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure(f"msiexec did not end after the {what}'s Finish")
        check(process.returncode == 0, f"the {what} ended with {process.returncode}")

    def drive_files(self):
        """Every file under drive_c, except Wine's own bookkeeping and temporary files."""
        drive = self.s.prefix / "drive_c"
        ignored = ("windows/", "users/", "ProgramData/Microsoft/Windows/Start Menu/")
        programs = [str(folder.relative_to(drive)) + "/" for folder in drive.glob("users/*/AppData/Local/Programs")]
        return {str(path.relative_to(drive)) for path in drive.rglob("*")
                if path.is_file() and (not str(path.relative_to(drive)).startswith(ignored)
                                       or str(path.relative_to(drive)).startswith(tuple(programs)))}

    def wait_until_ended(self, program, timeout=30):
        """Waits until no process runs the Windows program (a path's tail, any case)."""
        tail = program.lower().replace("/", "\\")
        deadline = time.time() + timeout
        while True:
            running = []
            for entry in pathlib.Path("/proc").iterdir():
                if not entry.name.isdigit():
                    continue
                try:
                    command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
                except OSError:
                    continue
                if tail in command.lower().replace("/", "\\"):
                    running.append(entry.name)
            if not running:
                return
            check(time.time() < deadline, f"{program} still runs (process {', '.join(running)})")
            time.sleep(0.3)

    def msiexec(self, *arguments):
        self.s.run([WINE64, "msiexec", *arguments, "/qn"], timeout=300)

    def test_installer_installs_upgrades_and_uninstalls_cleanly(self):
        msi = ROOT / "dist" / f"skylift-{VERSION}.msi"
        check(msi.exists(), f"{msi} was not made (scripts/package)")
        # An older package of the same product, made the way scripts/package makes it.
        stage = self.s.work / "older-msi"
        if stage.exists():
            shutil.rmtree(stage)
        stage.mkdir()
        with zipfile.ZipFile(ROOT / "dist" / f"skylift-{VERSION}-win32.zip") as archive:
            for member in archive.namelist():
                (stage / pathlib.Path(member).name).write_bytes(archive.read(member))
        shutil.copy(ROOT / "src" / "resources" / "skylift.ico", stage)
        older = self.s.work / "skylift-0.9.msi"
        subprocess.run(["wixl", "-a", "x86", "-D", "Version=0.9.0.0", "-D",
                        "ProductCode=3C6F1A52-6B0E-4F0B-9F1D-2A5B8E7C0D91", "-D",
                        "PackageCode=3C6F1A52-6B0E-4F0B-9F1D-2A5B8E7C0D92", "-D", "Size=1", "-o", str(older),
                        str(ROOT / "packaging" / "windows" / "skylift.wxs")],
                       cwd=stage, check=True, capture_output=True, timeout=120)

        before = self.drive_files()
        path_before = self.user_path()
        check("Skylift" not in self.installed_products(), "Skylift is installed before the test")
        self.msiexec("/i", windows_path(older))
        check(self.installed_products().get("Skylift") == "0.9.0.0", "the older package did not install")
        # The owner's way: double-click, see it work and end, press Finish.
        self.interactive_msiexec("install", "has been installed", "/i", windows_path(msi))
        check(self.installed_products().get("Skylift") == VERSION,
              f"the upgrade left {self.installed_products()}")

        # The user's own programs folder, which is the owner's to write.
        drive = self.s.prefix / "drive_c"
        folders = list(drive.glob("users/*/AppData/Local/Programs/Skylift"))
        check(len(folders) == 1, f"not one install folder in the user's programs: {folders}")
        folder = folders[0]
        check(not (drive / "Program Files (x86)" / "Skylift").exists(), "installed into Program Files")
        for name in ("skylift.exe", "skylift-cli.exe", "README.txt", "LICENSES.txt"):
            check((folder / name).read_bytes() == (stage / name).read_bytes(),
                  f"{name} is not installed as the zip holds it")
        installed = "C:\\" + str(folder.relative_to(drive)).replace("/", "\\")

        entry = self.uninstall_entries()["Skylift"]
        check(entry.get("InstallLocation", "").rstrip("\\").lower() == installed.lower(),
              f"the uninstall entry's install location is {entry.get('InstallLocation')!r}, not {installed!r}")
        check("skylift" in entry.get("DisplayIcon", "").lower(), f"the uninstall entry has no icon: {entry}")
        size = int(entry.get("EstimatedSize", "0"), 0)
        files = sum((folder / name).stat().st_size for name in ("skylift.exe", "skylift-cli.exe"))
        check(files // 1024 <= size <= files // 1024 * 2, f"the uninstall entry's size is {size} KB for {files} bytes")

        # The command line at hand: the folder on the user's PATH, and a new
        # command prompt finds skylift-cli there.
        path = self.user_path()
        check(installed.lower() in path.lower().replace("\\;", ";").rstrip("\\").split(";")
              or installed.lower() + "\\" in path.lower().split(";"), f"the user's PATH is {path!r}")
        out = self.s.work / "path-out.txt"
        self.s.ensure_no_real_ports()
        with out.open("w") as stdout:
            found = subprocess.run([WINE64, "cmd", "/c", "skylift-cli --version"], env=self.s.env,
                                   cwd=self.s.work, stdout=stdout, stderr=subprocess.DEVNULL, timeout=60)
        check(found.returncode == 0 and VERSION in out.read_text(errors="replace"),
              f"a new command prompt does not find skylift-cli ({found.returncode}): {out.read_text()[-200:]}")

        menus = list(drive.glob("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"))
        shortcuts = [menu / name for menu in menus for name in ("Skylift.lnk", "Skylift command line.lnk")]
        found = [shortcut for shortcut in shortcuts if shortcut.exists()]
        check(len(found) == 2, f"not the two Start-menu shortcuts of the user: {found}")
        check(not (drive / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Skylift.lnk").exists(),
              "a shortcut went into every user's Start menu")
        prompt = found[1].read_bytes()
        for part in ("cmd.exe", "skylift-cli --help"):
            check(part.encode() in prompt or part.encode("utf-16-le") in prompt,
                  f"the command-line shortcut does not hold {part!r}")
        shortcut = found[0]

        # The shortcut's target is the dialog: opened as Explorer opens it.
        process = self.s.launch_command([WINE64, "start", "/wait", "/unix", str(shortcut)], self.s.work)
        dialog = self.main_dialog(timeout=120)
        self.end_program(process, dialog)
        # `start` may not wait for what a shortcut opened: the uninstall must not
        # meet the program still ending (Windows removes no running program).
        self.wait_until_ended("Skylift\\skylift.exe")

        for name in OWNERS_FILES:
            (folder / name).write_bytes(b"the owner's " + name.encode())
        self.interactive_msiexec("removal", "has been removed", "/x", windows_path(msi))
        check("Skylift" not in self.installed_products(), f"still installed: {self.installed_products()}")
        check(not any(shortcut.exists() for shortcut in shortcuts), "a Start-menu shortcut is left")
        check(self.user_path().lower() == path_before.lower(),
              f"the uninstall left the user's PATH as {self.user_path()!r} (was {path_before!r})")
        left = self.drive_files() - before
        owners = {str((folder / name).relative_to(drive)) for name in OWNERS_FILES}
        check(left == owners, f"the uninstall left {sorted(left - owners)} and removed {sorted(owners - left)}")
        self.s.ensure_no_real_ports()
        for root in ("HKCU", "HKLM"):
            query = subprocess.run([WINE64, "reg", "query", root + r"\Software\Skylift", "/reg:32"], env=self.s.env,
                                   capture_output=True, text=True, timeout=60)
            check(query.returncode != 0, f"the uninstall left {root}\\Software\\Skylift: {query.stdout}")
        shutil.rmtree(folder)

    def test_installer_installs_for_every_user_when_asked(self):
        # An administrator's install for every user, into a folder of their choice.
        msi = ROOT / "dist" / f"skylift-{VERSION}.msi"
        check(msi.exists(), f"{msi} was not made (scripts/package)")
        drive = self.s.prefix / "drive_c"
        folder = drive / "Program Files (x86)" / "Skylift"
        before = self.drive_files()
        self.msiexec("/i", windows_path(msi), "ALLUSERS=1", r"INSTALLDIR=C:\Program Files (x86)\Skylift")
        try:
            check(self.installed_products().get("Skylift") == VERSION, f"not installed: {self.installed_products()}")
            check((folder / "skylift.exe").exists() and (folder / "skylift-cli.exe").exists(),
                  f"the programs are not in {folder}")
            check(not list(drive.glob("users/*/AppData/Local/Programs/Skylift")), "installed for the user as well")
            check((drive / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Skylift.lnk").exists()
                  or list(drive.glob("users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Skylift.lnk")),
                  "no Start-menu shortcut")
        finally:
            self.msiexec("/x", windows_path(msi), "ALLUSERS=1")
        check("Skylift" not in self.installed_products(), f"still installed: {self.installed_products()}")
        left = self.drive_files() - before
        check(not left, f"the uninstall left {sorted(left)}")
        for root in ("HKCU", "HKLM"):
            query = subprocess.run([WINE64, "reg", "query", root + r"\Software\Skylift", "/s", "/reg:32"],
                                   env=self.s.env, capture_output=True, text=True, timeout=60)
            check(query.returncode != 0, f"the uninstall left {root}\\Software\\Skylift: {query.stdout}")

    def test_windows_build_unit_tests(self):
        # Every unit test compiled for Windows: the Win32 platform pieces against the
        # running system, and the portable logic built by MinGW.
        tests = self.exe64.parents[2] / "tests" / "skylift_unit_tests.exe"
        check(tests.exists(), f"{tests} was not built")
        self.s.ensure_no_real_ports()
        result = subprocess.run([WINE64, str(tests)], env=self.s.env,
                                capture_output=True, text=True, timeout=300)
        summary = [line for line in result.stdout.splitlines() if line.startswith("[  ")]
        check(result.returncode == 0, "unit tests failed under Wine:\n" + "\n".join(summary[-15:]))
        check(any("Win32" in line for line in summary), "no Win32 test ran")


def template_control(control):
    # A class may be stored by name or by the system's ordinal for it.
    ordinals = {0x80: "BUTTON", 0x81: "EDIT", 0x82: "STATIC", 0x85: "COMBOBOX"}
    cls = control["class"]
    name = ordinals.get(cls, hex(cls)) if isinstance(cls, int) else cls.upper()
    return (control["id"], name, control["text"], control["style"], control["rect"])


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def child(window, control_id):
    return next((c for c in window.get("children", []) if c["id"] == control_id), None)


def pixels(session, png, x, y, w, h):
    """Rows of (r, g, b) of a region of a screenshot."""
    data = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout
    check(len(data) == w * h * 3, "the screenshot is smaller than the dialog")
    return [[tuple(data[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def desktop_folders():
    """The real home's folders where a desktop finds applications, menus and icons."""
    home = pathlib.Path.home()
    data = pathlib.Path(os.environ.get("XDG_DATA_HOME") or home / ".local" / "share")
    config = pathlib.Path(os.environ.get("XDG_CONFIG_HOME") or home / ".config")
    return [data / "applications", data / "desktop-directories", data / "icons", config / "menus",
            home / "Desktop"]


def desktop_entries():
    """Every file and folder under the desktop folders of the real home."""
    entries = set()
    for folder in desktop_folders():
        if folder.exists():
            entries.update(str(path) for path in [folder, *folder.rglob("*")])
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build64", type=pathlib.Path, default=ROOT / "build" / "windows64")
    parser.add_argument("--build32", type=pathlib.Path, default=ROOT / "build" / "windows")
    parser.add_argument("--linux", type=pathlib.Path, default=ROOT / "build" / "linux")
    parser.add_argument("--work", type=pathlib.Path, default=ROOT / "build" / "wine")
    parser.add_argument("--artifacts", type=pathlib.Path, default=ROOT / "build" / "artifacts")
    parser.add_argument("tests", nargs="*", help="names of tests to run (default: all)")
    args = parser.parse_args()
    args.artifacts.mkdir(parents=True, exist_ok=True)

    session = WineSession(args.work.resolve(), args.artifacts.resolve())
    tests = Tests(session, args.build64.resolve(), args.build32.resolve(), args.linux.resolve())
    names = args.tests or [name for name in dir(Tests) if name.startswith("test_")]
    failed = []
    started = time.time()
    home_before = desktop_entries()
    try:
        session.start()
        print(f"wine: prefix ready in {time.time() - started:.0f} s")
        for name in names:
            begun = time.time()
            try:
                getattr(tests, name)()
                print(f"wine: PASS {name} ({time.time() - begun:.1f} s)")
            except RealDeviceReached as error:
                # Not a test's fault: the prefix itself is unsafe; nothing more runs.
                failed = names
                print(f"wine: STOP {name}: {error}")
                break
            except Exception as error:  # one test's fault must not hide the others
                failed.append(name)
                print(f"wine: FAIL {name}: {error}")
                # What the screen showed, for the CI artifacts.
                subprocess.run(["import", "-window", "root", str(session.artifacts / f"failed-{name}.png")],
                               env=session.env, stderr=subprocess.DEVNULL)
                if not isinstance(error, Failure):
                    traceback.print_exc()
                # Leave no window of a failed test in the way of the next one.
                for process in session.programs:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
    except Exception as error:
        print(f"wine: FAIL set-up: {error}")
        failed = names
    finally:
        session.stop()
    appeared = sorted(desktop_entries() - home_before)
    if appeared:
        print("wine: FAIL the real home got desktop entries: " + ", ".join(appeared[:10]))
        failed = failed or ["home"]
    print(f"wine: {len(names) - len(failed)} of {len(names)} passed in {time.time() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
