#!/usr/bin/env python3
"""The listing over a distant link, side by side in one run: the same mailbox
(MESSAGES generated messages of about SIZE octets) served by Dovecot behind
lw_latency_proxy and by letterwell-demo-server with its own latency, both at
RTT ms round trip, and both again on loopback.

For each server it times:
  raw pipelined      bench/tools/lw_raw_pipelined: LIST, then every TOP n 0 at once
  companion first    letterwell-cli list, empty header cache
  companion second   letterwell-cli list again, cache warm (when the companion has a cache);
                     against the demo server also the TOP commands it sent (its --log-commands)
  no PIPELINING      the same two without PIPELINING in CAPA (the demo server only:
                     Dovecot always offers it)
  window             the main window's listing (bench/lw_bench_window; with --window)
  loopback           companion (cache off when it can be) and raw client at 0 ms

    bench/listing_latency.py BUILD_DIR [--messages 2000] [--size 3000] [--rtt-ms 50]
                             [--runs 1] [--timeout 300] [--window] [--delete]
                             [--no-plain] [--memory] [--servers-on-cpu N]

--no-plain leaves out the server without PIPELINING (at 100,000 messages a serial
first listing takes hours); --memory also gives the companion's peak resident
memory (first and warm listing, from /usr/bin/time).

--servers-on-cpu N runs the servers (and the latency relay) on processor N alone and
the clients on the others, as with a server that is really distant: on a machine of
few cores a local server otherwise takes processor time from the client it serves.

With --delete it finally deletes every message, once through the companion
(letterwell-cli delete 1 ... N) and, with --window too, once through the window
(Select All, Delete, Yes): the bulk delete's time until the answer is applied.

BUILD_DIR is a build with -DLETTERWELL_BUILD_BENCH=ON (bench/listing_latency.sh
makes one). A run that takes longer than TIMEOUT seconds is stopped and shown as
"> TIMEOUT"; what the build cannot do yet is shown as "skipped" with the reason.
"RTT/msg" is the time in round trips per message, the measure of a serial client
(two for TOP n 0 plus LIST n, one for TOP n 0 alone, near 0 when pipelined).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench"


def message(number, size):
    """A message like those of lw_bench_dovecot: a dozen header fields, then text."""
    text = (f"Return-Path: <sender{number}@example.org>\r\n"
            f"Received: from mx.example.org by mail.example.net; Mon, 14 Dec 2026 09:30:00 +0100\r\n"
            f"Message-Id: <bench-{number}@example.org>\r\n"
            f"From: Sender Number {number} <sender{number}@example.org>\r\n"
            "To: Bench <bench@example.net>\r\n"
            f"Subject: =?UTF-8?Q?Benchmark_message_n=C2=BA_{number}?=\r\n"
            "Date: Mon, 14 Dec 2026 09:30:00 +0100\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n")
    line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n"
    while len(text) + len(line) <= size:
        text += line
    return text


# Processors for the servers and for the clients (--servers-on-cpu); None: any.
SERVER_CPUS = None
CLIENT_CPUS = None


def on_cpus(cpus):
    """A preexec_fn that keeps the child (and what it starts) on cpus; None when cpus is."""
    return (lambda: os.sched_setaffinity(0, cpus)) if cpus else None


class Processes:
    """Servers started for the run; each ends when its standard input closes."""

    def __init__(self):
        self.running = []

    def start(self, argv, env=None):
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True,
                                preexec_fn=on_cpus(SERVER_CPUS))
        self.running.append(proc)
        words = proc.stdout.readline().split()
        if len(words) != 2 or words[0] != "PORT":
            sys.exit(f"{os.path.basename(argv[0])} did not start")
        return words[1]

    def stop(self):
        for proc in reversed(self.running):
            proc.stdin.close()
        for proc in reversed(self.running):
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()


def timed(argv, env, timeout):
    """Wall time of argv in seconds; None when it ran out of time. Exits when it fails."""
    start = time.perf_counter()
    try:
        done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              preexec_fn=on_cpus(CLIENT_CPUS))
    except subprocess.TimeoutExpired:
        return None, b""
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return wall, done.stdout


def companion_options(cli):
    """The options of `letterwell-cli list` this build knows."""
    text = subprocess.run([cli, "list", "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
    return text.decode(errors="replace")


class Bench:
    def __init__(self, opts, work):
        self.opts = opts
        self.work = work
        self.rtt = opts.rtt_ms / 1000.0
        self.cli = os.path.join(opts.build, "tools", "cli", "letterwell-cli")
        self.window = os.path.join(opts.build, "bench", "lw_bench_window")
        self.has_cache = "--no-cache" in companion_options(self.cli)
        self.rows = []
        self.caches = 0

    def env(self, cache):
        # The record of deleted messages goes beside the cache, never into the user's own.
        return dict(os.environ, LETTERWELL_PASSWORD=PASSWORD, XDG_CACHE_HOME=cache,
                    XDG_DATA_HOME=os.path.join(cache, "data"), QT_QPA_PLATFORM="offscreen")

    def fresh_cache(self):
        self.caches += 1
        path = os.path.join(self.work, f"cache-{self.caches}")
        os.mkdir(path)
        return path

    def best(self, argv, cache_for_run):
        """Best wall time of RUNS runs, each with the cache folder cache_for_run() gives."""
        best = None
        for _ in range(self.opts.runs):
            wall, _ = timed(argv, self.env(cache_for_run()), self.opts.timeout)
            if wall is None:
                return None
            best = wall if best is None else min(best, wall)
        return best

    def best_once(self, argv):
        wall, _ = timed(argv, self.env(self.fresh_cache()), self.opts.timeout)
        return wall

    def cli_argv(self, port, *extra):
        return [self.cli, "list", "--host", "127.0.0.1", "--port", port, "--user", "bench", *extra]

    def raw_argv(self, port):
        return [os.path.join(self.opts.build, "bench", "lw_raw_pipelined"), port, "bench"]

    def add(self, server, what, wall, latency=True, goal="", skipped=""):
        self.rows.append((server, what, wall, latency, goal, skipped))

    @staticmethod
    def tops_in(log):
        if not log:
            return 0
        with open(log) as lines:
            return sum(1 for line in lines if line.upper().startswith("TOP "))

    def listing_pair(self, server, port, label, log=None):
        """First listing (empty cache) and second listing (the same cache, warm)."""
        first = self.best(self.cli_argv(port), self.fresh_cache)
        if not self.has_cache:
            self.add(server, f"companion first{label}", first)
            self.add(server, f"companion second{label}", None, skipped="no header cache in this build")
            return first, None
        if first is None:
            self.add(server, f"companion first{label}", None)
            return None, None
        cache = self.fresh_cache()
        timed(self.cli_argv(port), self.env(cache), self.opts.timeout)  # fills the cache
        tops = self.tops_in(log)
        second = self.best(self.cli_argv(port), lambda: cache)
        self.add(server, f"companion first{label}", first)
        self.add(server, f"companion second{label}", second)
        if log:
            self.add(server, f"  TOP commands of the second listing{label}", None,
                     goal=f"{self.tops_in(log) - tops} (goal: 0)")
        return first, second

    def measure(self, server, port, plain_port, loopback_port, logs=(None, None)):
        # A server's first session reads (Dovecot: indexes) the whole mailbox; that is
        # nobody's listing, so one untimed run goes first.
        timed(self.raw_argv(port), self.env(self.fresh_cache()), self.opts.timeout)
        raw = self.best(self.raw_argv(port), self.fresh_cache)
        self.add(server, "raw pipelined", raw)
        first, second = self.listing_pair(server, port, "", logs[0])
        self.goals(server, raw, first, second)
        if self.opts.memory:
            self.peak_memory(server, port)
        if plain_port and not self.opts.no_plain:
            plain, _ = self.listing_pair(server, plain_port, " (no PIPELINING)", logs[1])
            if plain is not None:
                self.add(server, "  no PIPELINING first: round trips per message",
                         None, goal=f"{plain / self.rtt / self.opts.messages:.2f} (goal: 1)")
        else:
            self.add(server, "companion without PIPELINING", None, skipped="the server always offers PIPELINING")
        if self.opts.window:
            if os.path.exists(self.window):
                cache = self.fresh_cache()
                for what in ("window listing", "window listing, cache warm"):
                    wall, out = timed([self.window, port, "bench"], self.env(cache), self.opts.timeout)
                    figures = dict(line.split() for line in out.decode().splitlines() if line.strip()) if wall else {}
                    listed = float(figures["window_list_seconds"]) if figures else None
                    self.add(server, what, listed)
                    if listed and first and what == "window listing":
                        self.add(server, "  window / companion first", None, goal=f"{listed / first:.2f}x (goal <= 1.5x)")
                    if figures:
                        self.add(server, "  window: longest gap between 10 ms ticks", None,
                                 goal=f"{float(figures['window_list_max_gap_ms']):.0f} ms (goal <= 50 ms)")
                        self.add(server, "  window: most processor time between two ticks", None,
                                 goal=f"{float(figures.get('window_list_max_cpu_gap_ms', 'nan')):.0f} ms")
                        self.add(server, "  window: resident memory after the listing", None,
                                 goal=f"{float(figures['window_rss_mb']):.1f} MB at {figures['window_rows']} rows")
            else:
                self.add(server, "window listing", None, skipped="no lw_bench_window (a build without the GUI)")
        no_cache = ["--no-cache"] if self.has_cache else []
        # Whole runs of a few tens of milliseconds: the median of 5 (at least), the two in turn.
        raws, clis = [], []
        for _ in range(max(5, self.opts.runs)):
            raws.append(self.best_once(self.raw_argv(loopback_port)))
            clis.append(self.best_once(self.cli_argv(loopback_port, *no_cache)))
        raw0 = None if None in raws else statistics.median(raws)
        cli0 = None if None in clis else statistics.median(clis)
        self.add(server, "raw pipelined, loopback (median)", raw0, latency=False)
        self.add(server, "companion, loopback" + (" --no-cache" if no_cache else "") + " (median)", cli0,
                 latency=False)
        if raw0 and cli0:
            self.add(server, "  loopback rate companion / raw", None, goal=f"{raw0 / cli0:.2f}x (goal >= 0.8x)")

    def delete_all(self, server, port):
        """Times the bulk delete of every message; the mailbox is empty afterwards."""
        numbers = [str(n) for n in range(1, self.opts.messages + 1)]
        if self.opts.window and os.path.exists(self.window):
            wall, out = timed([self.window, port, "bench", "--delete-all"], self.env(self.fresh_cache()),
                              self.opts.timeout)
            figures = dict(line.split() for line in out.decode().splitlines() if line.strip()) if wall else {}
            if figures:
                self.add(server, f"window: Select All + Delete ({figures['window_deleted_rows']} rows)",
                         float(figures["window_delete_seconds"]))
                self.add(server, "  window: longest gap during the delete", None,
                         goal=f"{float(figures['window_delete_max_gap_ms']):.0f} ms")
                return  # the window's QUIT removed them all
        argv = [self.cli, "delete", "--host", "127.0.0.1", "--port", port, "--user", "bench", *numbers]
        wall, _ = timed(argv, self.env(self.fresh_cache()), self.opts.timeout)
        self.add(server, "companion delete of every message", wall)

    def peak_memory(self, server, port):
        """The companion's peak resident memory, first listing then warm, in MB."""
        cache = self.fresh_cache()
        for what in ("first", "warm"):
            argv = ["/usr/bin/time", "-f", "peak_kb %M"] + self.cli_argv(port)
            done = subprocess.run(argv, env=self.env(cache), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=self.opts.timeout, preexec_fn=on_cpus(CLIENT_CPUS))
            peak = [line.split()[1] for line in done.stderr.decode().splitlines() if line.startswith("peak_kb ")]
            self.add(server, f"  companion peak memory, {what} listing", None,
                     goal=f"{int(peak[-1]) / 1024:.1f} MB" if peak else "not measured")

    # The goals at 100,000 messages and at the usual 2,000.
    def first_goal(self):
        return 1.5 if self.opts.messages >= 100000 else 1.2

    def warm_goal(self):
        return 2 if self.opts.messages >= 100000 else 0.35

    def goals(self, server, raw, first, second):
        if first is not None and raw:
            self.add(server, "  first listing / raw", None, goal=f"{first / raw:.2f}x (goal <= {self.first_goal()}x)")
        if second is not None:
            self.add(server, "  second listing", None, goal=f"{second:.3f} s (goal <= {self.warm_goal()} s)")

    def print(self):
        n = self.opts.messages
        print(f"{n} messages of about {self.opts.size} octets, {self.opts.rtt_ms} ms round trip, "
              f"best of {self.opts.runs}")
        if SERVER_CPUS:
            print(f"servers on processor {sorted(SERVER_CPUS)}, clients on {sorted(CLIENT_CPUS)}")
        print(f"{'server':12s} {'what':48s} {'seconds':>9s} {'msg/s':>9s} {'RTT/msg':>8s}  note")
        for server, what, wall, latency, goal, skipped in self.rows:
            if skipped:
                print(f"{server:12s} {what:48s} {'skipped':>9s} {'':9s} {'':8s}  {skipped}")
            elif goal:
                print(f"{server:12s} {what:48s} {'':9s} {'':9s} {'':8s}  {goal}")
            elif wall is None:
                print(f"{server:12s} {what:48s} {'> ' + str(self.opts.timeout):>9s}")
            else:
                per = f"{wall / self.rtt / n:8.2f}" if latency and self.rtt > 0 else f"{'':8s}"
                print(f"{server:12s} {what:48s} {wall:9.3f} {n / wall:9.0f} {per}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--messages", type=int, default=2000)
    parser.add_argument("--size", type=int, default=3000)
    parser.add_argument("--rtt-ms", type=int, default=50)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--delete", action="store_true")
    parser.add_argument("--no-plain", action="store_true")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--servers-on-cpu", type=int, default=None)
    opts = parser.parse_args()
    if opts.servers_on_cpu is not None:
        global SERVER_CPUS, CLIENT_CPUS
        everything = os.sched_getaffinity(0)
        SERVER_CPUS = {opts.servers_on_cpu}
        CLIENT_CPUS = everything - SERVER_CPUS
        if opts.servers_on_cpu not in everything or not CLIENT_CPUS:
            sys.exit(f"--servers-on-cpu {opts.servers_on_cpu}: this needs that processor and at least one more")
    one_way = str(opts.rtt_ms // 2)

    work = tempfile.mkdtemp(prefix="lw-listing-bench.")
    servers = Processes()
    try:
        mailbox = os.path.join(work, "mailbox")
        os.mkdir(mailbox)
        for n in range(1, opts.messages + 1):
            with open(os.path.join(mailbox, f"{n:06d}.eml"), "w", newline="") as out:
                out.write(message(n, opts.size))

        build = opts.build
        dovecot = servers.start([os.path.join(build, "bench", "lw_bench_dovecot"), "--folder", mailbox])
        distant_dovecot = servers.start([os.path.join(build, "bench", "lw_latency_proxy"), "--target", dovecot,
                                         "--latency-ms", one_way])
        demo = [os.path.join(build, "tools", "demo-server", "letterwell-demo-server"), "--folder", mailbox,
                "--user", "bench"]
        env = dict(os.environ, LETTERWELL_DEMO_PASSWORD=PASSWORD)
        logs = (os.path.join(work, "commands.log"), os.path.join(work, "commands-plain.log"))
        distant_demo = servers.start(demo + ["--latency-ms", one_way, "--log-commands", logs[0]], env)
        distant_plain_demo = servers.start(demo + ["--latency-ms", one_way, "--hide-capabilities", "PIPELINING",
                                                   "--log-commands", logs[1]], env)
        local_demo = servers.start(demo, env)

        bench = Bench(opts, work)
        bench.measure("Dovecot", distant_dovecot, None, dovecot)
        bench.measure("test server", distant_demo, distant_plain_demo, local_demo, logs)
        if opts.delete:
            bench.delete_all("Dovecot", distant_dovecot)
            opts.window = False  # the second bulk delete through the companion
            bench.delete_all("test server", distant_demo)
        bench.print()
    finally:
        servers.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
