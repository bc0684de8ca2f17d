"""What the bench scripts share.

bench/tex is a script without a .py ending, so it cannot be imported by
name; bench_module() loads it as a module for the scripts that reuse its
corpus (build_corpus) and its documents (document).
"""

import importlib.machinery
import importlib.util
import os

BENCH = os.path.dirname(os.path.abspath(__file__))


def bench_module():
    """bench/tex, loaded afresh as the module bench_tex."""
    loader = importlib.machinery.SourceFileLoader("bench_tex", os.path.join(BENCH, "tex"))
    module_def = importlib.util.spec_from_loader("bench_tex", loader)
    mod = importlib.util.module_from_spec(module_def)
    loader.exec_module(mod)
    return mod
