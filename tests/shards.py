"""A test file's cases dealt into shards, for ctest to run side by side: with TRELKIN_SHARD=k/n in
the environment, a file that imports load_tests from here runs every n-th of its cases, from the
k-th (counted from 1), in the order unittest lists them; without it, all of them. A case added to
the file lands in one of the shards by itself."""

import os
import unittest


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def load_tests(loader, tests, pattern):
    shard = os.environ.get("TRELKIN_SHARD")
    if not shard:
        return tests
    k, n = (int(part) for part in shard.split("/"))
    return unittest.TestSuite(test for index, test in enumerate(cases(tests)) if index % n == k - 1)
