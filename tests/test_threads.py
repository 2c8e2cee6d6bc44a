"""Calls from several threads take turns: a call waits for the one running in another thread
instead of being refused, and a call back from inside a running call is still refused."""

import sys
import threading
import time

import numpy as np
import pytest

import Orvelle
from support import ctrl_c_after
from test_reentry import CallingBack
from test_run import GOLDEN_OUTPUTS, outputs, run_pinned, small_network

THREADS = 8
CALLS = 30


def two_rings(n):
    """Two rings of n // 2 nodes, as NumPy makes matrices by default: C order, int64. Every
    call copies it into the module's own order, and NumPy releases the interpreter lock
    while it copies a matrix of this size."""
    half = n // 2
    jj = np.zeros((n, n), dtype=np.int64)
    for start in (0, half):
        for k in range(half):
            i, j = start + k, start + (k + 1) % half
            jj[i, j] = jj[j, i] = 1
    return jj


def search_results(jj, start):
    """findtree's visited list and count and findneighbors' list from node `start`."""
    n = jj.shape[0]
    vm = np.zeros(n + 1, np.int32)
    vm[0] = start
    nvm = np.zeros(1, np.int32)
    Orvelle.findtree(jj, vm, start, nvm)
    v = np.zeros(n, np.int32)
    Orvelle.findneighbors(jj, start, v, 0)
    Orvelle.clusters(jj, 0, 0)
    return vm.tolist(), nvm.tolist(), v.tolist()


def in_threads(work, count=THREADS):
    """Runs work(k) in `count` threads released together; returns what each raised."""
    barrier = threading.Barrier(count)
    failures = []

    def body(k):
        barrier.wait()
        try:
            work(k)
        except Exception as error:  # the module's error class is not exported
            failures.append(error)

    threads = [threading.Thread(target=body, args=(k,)) for k in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


def test_graph_searches_from_many_threads_all_succeed_with_the_serial_results():
    jj = two_rings(400)
    serial = {start: search_results(jj, start) for start in range(1, THREADS + 1)}
    results = {k: [] for k in range(THREADS)}

    def searches(k):
        for _ in range(CALLS):
            results[k].append(search_results(jj, k + 1))

    assert in_threads(searches) == []
    for k in range(THREADS):
        assert results[k] == [serial[k + 1]] * CALLS


def test_calls_and_assignments_from_other_threads_wait_for_a_run(seam, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    small_network(tmp_path)
    arguments = ("toy", "golden", [3, 1], [2, 9, 3, 4], 0.5, 1, [2] + [0] * 9)
    quiet = CallingBack(lambda: None)
    monkeypatch.setattr(sys, "stdout", quiet)
    run_pinned(seam, *arguments, clock=9)
    undisturbed = outputs(tmp_path, GOLDEN_OUTPUTS[:4])

    started, finished = threading.Event(), []

    def waiting_caller(k):
        started.wait()
        if k % 2:
            Orvelle.globalvar.key_prob = None
        else:
            Orvelle.findneighbors(np.zeros((4, 4), np.int32), 1, np.zeros(4, np.int32), 0)
        finished.append(k)

    finished_while_running = []

    def run_thread(k):
        if k:
            return waiting_caller(k)

        def watch():
            started.set()
            time.sleep(0.005)  # the others get the interpreter lock and ask for their turn
            finished_while_running.append(len(finished))

        monkeypatch.setattr(sys, "stdout", CallingBack(watch))
        run_pinned(seam, *arguments, clock=9)

    assert in_threads(run_thread) == []
    monkeypatch.undo()
    assert sorted(finished) == list(range(1, THREADS))
    assert set(finished_while_running) == {0}
    assert outputs(tmp_path, GOLDEN_OUTPUTS[:4]) == undisturbed


def test_ctrl_c_stops_a_call_that_waits_for_its_turn(seam, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    small_network(tmp_path)
    running, release = threading.Event(), threading.Event()

    def holding_the_turn():
        running.set()
        release.wait()

    monkeypatch.setattr(sys, "stdout", CallingBack(holding_the_turn))
    arguments = ("toy", "r", [0, 0], [2, 9, 3, 4], 0.5, 0, [0] * 10)
    run = threading.Thread(target=run_pinned, args=(seam, *arguments))
    run.start()
    running.wait()
    try:
        with ctrl_c_after(0.2), pytest.raises(KeyboardInterrupt):
            Orvelle.init_random_seed()
    finally:
        release.set()
        run.join()
    assert (tmp_path / "output_sampled" / "log_sampled.txt").read_text().count("\n") == 1
