"""Instruction counts of a program's UI thread, which a loaded machine does
not move: the program runs under valgrind's callgrind, and its counts are
taken between points the benchmark marks. Shared by the benchmarks'
--instructions modes; needs valgrind (scripts/deps bench)."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile


def available():
    return shutil.which("valgrind") is not None and shutil.which("callgrind_control") is not None


class Callgrind:
    """`cmd` under callgrind, one count file a thread. With `dump_before`, the
    first count ends where the UI thread first calls that function."""

    def __init__(self, cmd, env, dump_before=None):
        self.dir = tempfile.mkdtemp(prefix="korvel-callgrind-")
        args = ["valgrind", "--tool=callgrind", "--separate-threads=yes",
                f"--callgrind-out-file={self.dir}/out.%p"]
        if dump_before:
            args.append(f"--dump-before={dump_before}")
        self.proc = subprocess.Popen(args + cmd, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.proc.pid

    def zero(self):
        """Counting starts again from here."""
        subprocess.run(["callgrind_control", "-z", str(self.pid)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def dump(self):
        """Ends a count here."""
        subprocess.run(["callgrind_control", "-d", str(self.pid)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def ui_thread(self):
        """The UI thread's instructions in each count so far, in order."""
        counts = []
        for path in sorted(glob.glob(f"{self.dir}/out.{self.pid}.*-01"),
                           key=lambda p: int(p.rsplit(".", 1)[1].split("-")[0])):
            with open(path) as f:
                for line in f:
                    if line.startswith("totals:"):
                        counts.append(int(line.split()[1]))
        return counts

    def close(self):
        os.killpg(self.pid, signal.SIGTERM)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(self.pid, signal.SIGKILL)
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
