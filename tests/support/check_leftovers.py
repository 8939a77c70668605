#!/usr/bin/python3
"""Runs after the suite: fails, naming them, when processes that tests started
outlived their test.

A test's processes carry TAVOLEN_TEST_SCRATCH, the scratch folder that
tests/support/with-session-bus.sh made for it and removes at its end, with the
script's own pid in owner.pid. A process carrying a scratch folder that is
gone, or whose owner has ended, outlived its test. Each leftover is killed as
it is named, so a failed run leaves nothing behind either. A folder without
owner.pid is being made, or another checkout's: not ours to judge.
"""
import os
import signal
import sys

MARK = b"TAVOLEN_TEST_SCRATCH="


def scratch_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for entry in f.read().split(b"\0"):
                if entry.startswith(MARK):
                    return entry[len(MARK):].decode(errors="replace")
    except OSError:
        pass  # ended meanwhile, or not readable
    return None


def owner_running(scratch):
    try:
        with open(os.path.join(scratch, "owner.pid")) as f:
            owner = int(f.read().strip())
    except FileNotFoundError:
        return os.path.isdir(scratch)  # gone: its test has ended
    except (OSError, ValueError):
        return True
    try:
        os.kill(owner, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return None


def main():
    left = 0
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        scratch = scratch_of(name)
        if scratch is None or owner_running(scratch):
            continue
        command = command_line(name)
        if command is None:
            continue
        print(f"left behind by a test: {name} {command}", file=sys.stderr)
        try:
            os.kill(int(name), signal.SIGKILL)
        except OSError:
            pass
        left += 1
    if left:
        print(f"check_leftovers: {left} process(es) outlived their test", file=sys.stderr)
        return 1
    print("check_leftovers: no test left a process behind")
    return 0


if __name__ == "__main__":
    sys.exit(main())
