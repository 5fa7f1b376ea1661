#!/usr/bin/env python3
"""A batch of four simulated loggers against one plain update, at the simulated
line's own speed: the batch's time over the single update's (the goal is at
most 1.2) and the batch parent's peak memory (VmHWM, polled while it runs).

Usage: bench/batch_bench.py BUILD_DIR [--image-size BYTES] [--loggers N]
(BUILD_DIR as build/linux: it holds src/cli/skylift and sim/skylift-sim)."""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def start_sim(sim, folder, number):
    flash = os.path.join(folder, f"flash{number}.bin")
    process = subprocess.Popen(
        [sim, "--quiet", "--flash-file", flash, "--address", f"0A1B2C3D4E{number:02X}",
         "--usb-serial", f"BENCH{number}"],
        stdout=subprocess.PIPE, text=True)
    return process, process.stdout.readline().strip()


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(skylift, arguments, environment):
    """Wall seconds, exit code and the last peak memory seen of the program."""
    started = time.monotonic()
    process = subprocess.Popen([skylift] + arguments, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    peak = 0
    while process.poll() is None:
        peak = peak_kib(process.pid) or peak
        time.sleep(0.1)
    error = process.stderr.read()
    return time.monotonic() - started, process.returncode, peak, error


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--image-size", default="819200")
    parser.add_argument("--loggers", type=int, default=4)
    options = parser.parse_args()
    skylift = os.path.join(options.build, "src/cli/skylift")
    sim = os.path.join(options.build, "sim/skylift-sim")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([skylift, "sim", "--write-test-files", folder, "--image-size",
                        options.image_size], check=True, stdout=subprocess.DEVNULL)
        environment = dict(os.environ, SKYLIFT_PORTS="", TMPDIR=folder,
                           SKYLIFT_LOCK_FOLDER=os.path.join(folder, "locks"))
        os.makedirs(environment["SKYLIFT_LOCK_FOLDER"])
        common = ["--agent", os.path.join(folder, "DA_MT3329_SIM.bin"),
                  "--scatter", os.path.join(folder, "scat.txt"),
                  "--settings", os.path.join(folder, "settings")]
        image = os.path.join(folder, "test-image.bin")
        sims = [start_sim(sim, folder, number) for number in range(1, options.loggers + 1)]
        try:
            single, code, single_peak, error = run(
                skylift, ["update", image, "--port", sims[0][1]] + common, environment)
            if code != 0:
                sys.exit(f"the single update failed ({code}): {error}")
            ports = []
            for _, path in sims:
                ports += ["--port", path]
            batch, code, batch_peak, error = run(skylift, ["update", image] + ports + common,
                                                 environment)
            if code != 0:
                sys.exit(f"the batch failed ({code}): {error}")
        finally:
            for process, _ in sims:
                process.terminate()
                process.wait()
    print(f"image {options.image_size} bytes")
    print(f"one logger, plain update: {single:.1f} s (peak {single_peak} KiB)")
    print(f"{options.loggers} loggers, one batch:   {batch:.1f} s (batch parent peak {batch_peak} KiB)")
    print(f"ratio {batch / single:.2f} (goal: at most 1.2)")


if __name__ == "__main__":
    main()
