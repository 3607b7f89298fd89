"""scripts/bench-table on a saved run: it fails when a benchmark that a goal names gave no
time, and only reports a goal that is not met."""
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench-table")


def load_script():
    loader = importlib.machinery.SourceFileLoader("bench_table", SCRIPT)
    spec = importlib.util.spec_from_loader("bench_table", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


GOALS = load_script().GOALS


def saved_run(time_of):
    """The outputs of a run as --save writes them: every side of every goal, with the time
    (in microseconds) that time_of gives it, or left out where that is None."""
    benchmarks = {}
    for goal in GOALS:
        for side, is_ours in ((goal.ours, True), (goal.peer, False)):
            us = time_of(side, is_ours, goal)
            if us is None:
                continue
            program, name = side.split(":", 1)
            benchmarks.setdefault(program, {})[name] = {
                "name": name + "_median", "run_name": name, "run_type": "aggregate", "aggregate_name": "median",
                "real_time": us, "time_unit": "us"}
    return {p: json.dumps({"benchmarks": list(b.values())}) for p, b in benchmarks.items()}


def met_time(side, is_ours, goal):
    # Ours at a tenth of the peer meets every kind of goal (the ms goals at 0.1 ms).
    return 100.0 if is_ours else 1000.0


class BenchTable(unittest.TestCase):
    def run_on(self, outputs):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(outputs, f)
        try:
            return subprocess.run([sys.executable, SCRIPT, "--json", f.name], capture_output=True, text=True)
        finally:
            os.unlink(f.name)

    def test_outcome_of_a_run(self):
        first = GOALS[0]
        missed = GOALS[1]
        cases = [
            ("every goal met", met_time, 0, None),
            ("one goal missed by noise", lambda side, ours, goal: 5000.0 if ours and goal is missed else
             met_time(side, ours, goal), 0, None),
            ("our side of a goal did not run", lambda side, ours, goal: None if side == first.ours else
             met_time(side, ours, goal), 1, first.ours),
            ("a peer did not run", lambda side, ours, goal: None if side == GOALS[-1].peer else
             met_time(side, ours, goal), 1, GOALS[-1].peer),
        ]
        for what, time_of, status, named in cases:
            with self.subTest(what):
                done = self.run_on(saved_run(time_of))
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn("## Goals", done.stdout)
                if named:
                    self.assertIn(named, done.stderr)
                if what == "one goal missed by noise":
                    row = next(line for line in done.stdout.splitlines() if line.startswith(f"| {missed.what} |"))
                    self.assertTrue(row.endswith("| no |"), row)


if __name__ == "__main__":
    unittest.main()
