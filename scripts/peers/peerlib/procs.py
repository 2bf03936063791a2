"""Starting and stopping the peers' processes, each by its own PID.

Every process is started in a session of its own, so that whatever it forks (Dovecot's
login, auth and imap processes) carries its session id; stop() uses that to find anything
left behind. A PID is only signalled while its start time still matches the one recorded,
so a PID the kernel has since given to another process is never touched.
"""

import json
import os
import signal
import subprocess
import time

# Minimal environment for every peer: nothing of the caller's desktop session (DISPLAY,
# DBUS_SESSION_BUS_ADDRESS, XDG_*) may leak in and make a peer talk to the wrong bus.
BASE_ENV = {
    "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
    "LANG": "C.UTF-8",
}

# How long a peer may take to exit after SIGTERM before it counts as left behind.
STOP_GRACE_SECONDS = 10.0


def _stat_fields(pid):
    """(state, session id, start time) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            raw = f.read().decode("ascii", "replace")
    except OSError:
        return None
    # The command name sits in parentheses and may itself hold spaces or parentheses.
    rest = raw[raw.rfind(")") + 2:].split()
    state, session, start_time = rest[0], int(rest[3]), int(rest[19])
    return state, session, start_time


def is_running(pid, start_time):
    fields = _stat_fields(pid)
    return fields is not None and fields[0] not in ("Z", "X") and fields[2] == start_time


class ProcessBook:
    """The record of every process started for one run, kept in <run-dir>/pids.json."""

    def __init__(self, run_dir):
        self.path = os.path.join(run_dir, "pids.json")
        self.entries = []
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as f:
                self.entries = json.load(f)

    def _save(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.entries, f, indent=2)
        os.replace(tmp, self.path)

    def record(self, name, pid):
        fields = _stat_fields(pid)
        if fields is None:
            raise RuntimeError(f"{name} (pid {pid}) ended at once")
        self.entries.append({"name": name, "pid": pid, "startTime": fields[2]})
        self._save()

    def spawn(self, name, argv, log_path, env=None, stdin_data=None, cwd=None):
        """Starts argv in its own session with its output in log_path; returns the Popen."""
        full_env = dict(BASE_ENV)
        if env:
            full_env.update(env)
        with open(log_path, "ab") as log:
            proc = subprocess.Popen(
                argv,
                stdin=subprocess.PIPE if stdin_data is not None else subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                env=full_env,
                cwd=cwd,
                start_new_session=True,
                close_fds=True,
            )
        if stdin_data is not None:
            proc.stdin.write(stdin_data)
            proc.stdin.close()
        self.record(name, proc.pid)
        return proc

    def stop(self, names=None):
        """Stops the recorded processes (all, or those named); returns what was left behind.

        SIGTERM first, to each PID alone; then a grace period; then whatever still runs,
        the recorded process or a member of its session, is reported and killed.
        """
        chosen = [e for e in self.entries if names is None or e["name"] in names]
        for entry in reversed(chosen):
            if is_running(entry["pid"], entry["startTime"]):
                try:
                    os.kill(entry["pid"], signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + STOP_GRACE_SECONDS
        leftovers = self._leftovers(chosen)
        while leftovers and time.monotonic() < deadline:
            time.sleep(0.05)
            leftovers = self._leftovers(chosen)
        for pid, description in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.entries = [e for e in self.entries if e not in chosen]
        self._save()
        return [description for _, description in leftovers]

    @staticmethod
    def _leftovers(entries):
        """(pid, description) of every live recorded process and every live member of
        one of their sessions started no earlier than its leader."""
        found = {}
        for entry in entries:
            if is_running(entry["pid"], entry["startTime"]):
                found[entry["pid"]] = f"{entry['name']} (pid {entry['pid']})"
        leaders = {e["pid"]: e for e in entries}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            pid = int(name)
            fields = _stat_fields(pid)
            if fields is None or fields[0] in ("Z", "X"):
                continue
            leader = leaders.get(fields[1])
            if leader is None or pid in found or fields[2] < leader["startTime"]:
                continue
            found[pid] = f"{_command_line(pid)} (pid {pid}, started by {leader['name']})"
        return sorted(found.items())


def _command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"
