"""What /proc tells of a running process: resident memory, CPU time, context switches."""

import os
from typing import NamedTuple

_CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Spent(NamedTuple):
    cpu_seconds: float      # utime + stime of the whole process (/proc/PID/stat)
    runtime_seconds: float  # time on a CPU of its threads (schedstat, ns resolution)
    switches: int           # voluntary + nonvoluntary context switches of its threads, and
    # one for each thread that ended meanwhile (it woke to end; its own count went with it)
    main_switches: int      # the same for the main thread alone
    threads_ended: int      # threads that ended meanwhile: their last moments are not counted
    by_thread: dict         # thread name: (context switches, ms on a CPU), of the threads alive


class Usage(NamedTuple):
    pid: int
    cpu_seconds: float
    threads: dict  # thread id: (ns on a CPU, context switches)
    names: dict    # thread id: its name (/proc/PID/task/TID/comm)

    def since(self, earlier):
        """What the process spent from the earlier reading to this one, thread by thread (a
        thread's counts go with it when it ends)."""
        runtime_ns = switches = 0
        by_thread = {}
        for tid, (runtime, count) in self.threads.items():
            runtime_before, count_before = earlier.threads.get(tid, (0, 0))
            runtime_ns += runtime - runtime_before
            switches += count - count_before
            name = "main" if tid == self.pid else self.names[tid]
            counted, spent_ms = by_thread.get(name, (0, 0.0))
            by_thread[name] = (counted + count - count_before,
                               round(spent_ms + (runtime - runtime_before) / 1e6, 3))
        main = self.threads[self.pid][1] - earlier.threads[self.pid][1]
        ended = len(set(earlier.threads) - set(self.threads))
        return Spent(self.cpu_seconds - earlier.cpu_seconds, runtime_ns / 1e9, switches + ended,
                     main, ended, by_thread)


def _status_fields(path):
    fields = {}
    with open(path) as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def _switches(path):
    fields = _status_fields(path)
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


def resident_kib(pid):
    """VmRSS and its parts (RssAnon, RssFile, RssShmem) in KiB."""
    fields = _status_fields(f"/proc/{pid}/status")
    return {name: int(fields[name].split()[0])
            for name in ("VmRSS", "RssAnon", "RssFile", "RssShmem")}


def usage(pid):
    with open(f"/proc/{pid}/stat") as stat:
        # The command name in parentheses may hold spaces: count fields after its end.
        fields = stat.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    threads, names = {}, {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                runtime_ns = int(schedstat.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names[int(task)] = comm.read().strip()
            threads[int(task)] = (runtime_ns, _switches(f"/proc/{pid}/task/{task}/status"))
        except FileNotFoundError:  # a thread that just ended
            continue
    return Usage(pid, (utime + stime) / _CLOCK_TICKS, threads, names)
