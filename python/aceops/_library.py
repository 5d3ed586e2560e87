"""libaceops.so.0 loaded through ctypes, its four entry points, and the
library's own checks run in a forked child.

The library is found as the aceops tool finds it: $ACEOPS_LIBRARY if set,
else the one this package was built or installed beside (_location.py,
written by CMake, holds the way from this folder to it).
"""
import ctypes
import os
import warnings

from . import _records as r

LIBRARY_NAME = "libaceops.so.0"
STANDIN_NAME = "libaceops_hostrt.so"
BAD_INPUT_STATUS = 65  # the library's exit status for records it refuses


class InputError(ValueError):
    """Records the library refuses. The message is the one line the library
    prints for them in checked mode ("aceops: <entry point>: <field>...: <rule>;
    <what to do>"); `entry_point` names the call, `status` is 65."""

    def __init__(self, line):
        super().__init__(line)
        self.line = line
        parts = line.split(": ", 2)
        self.entry_point = parts[1] if len(parts) > 2 else ""
        self.status = BAD_INPUT_STATUS


class Note(UserWarning):
    """What checked mode notes of records that break no guarantee but that a
    host almost never means (pairs without their mirror, parents whose items
    miss their children's, ...): the library's one line, as a warning. The
    line ends with the ACEOPS_CHECK_QUIET name that silences it; warnings'
    own filters silence it too."""


def _library_path():
    named = os.environ.get("ACEOPS_LIBRARY")
    if named:
        return named, "$ACEOPS_LIBRARY"
    try:
        from ._location import LIBRARY_DIRECTORY
    except ImportError:
        raise ImportError(
            "aceops: this copy of the package was neither built nor installed (no _location.py "
            "beside it); use build/python after 'make build', an installed prefix's package, or "
            "name a libaceops.so.0 with $ACEOPS_LIBRARY") from None
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.normpath(os.path.join(here, LIBRARY_DIRECTORY)),
                        LIBRARY_NAME), "the package's location"


def _load():
    path, named_by = _library_path()
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError("aceops: cannot load %s, named by %s: %s; build it ('make build') or name "
                          "a libaceops.so.0 with $ACEOPS_LIBRARY" % (path, named_by, error)) from None
    pointer = ctypes.POINTER
    prototypes = {
        "ACE_ALGORITHM_1": [pointer(ctypes.c_double), pointer(r.TreeGeometry), pointer(r.BoxRanges),
                            pointer(r.AceOperators), ctypes.c_char_p],
        "ACE_ALGORITHM_3_1": [pointer(r.BoxRanges), pointer(r.AceOperators)],
        "FMM_ACE_ALGORITHM_1": [pointer(ctypes.c_double), pointer(r.TreeGeometry),
                                pointer(r.BoxRanges), pointer(r.LevelTable), pointer(r.FmmSettings),
                                pointer(r.FmmOperators)],
        "FMM_ACE_ALGORITHM_3": [pointer(r.BoxRanges), pointer(r.LevelTable),
                                pointer(r.FmmSettings), pointer(r.FmmOperators)],
    }
    for name, arguments in prototypes.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = None
    return library, path


library, library_path = _load()


class _Statistics(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint64) for name in
                ("allocations", "releases", "refused_releases", "live_blocks", "live_bytes",
                 "peak_bytes")]


def _standin():
    path = os.path.join(os.path.dirname(library_path), STANDIN_NAME)
    try:
        standin = ctypes.CDLL(path)
        standin.aceops_hostrt_statistics.argtypes = [ctypes.POINTER(_Statistics)]
        standin.aceops_hostrt_statistics.restype = None
        return standin
    except (OSError, AttributeError):
        return None


_standin_library = _standin()


def runtime_statistics():
    """What the stand-in run time (libaceops_hostrt, beside the library) holds:
    a dict of allocations, releases, refused_releases, live_blocks, live_bytes
    and peak_bytes since it was loaded; None without the stand-in."""
    if _standin_library is None:
        return None
    s = _Statistics()
    _standin_library.aceops_hostrt_statistics(ctypes.byref(s))
    return {name: getattr(s, name) for name, _ in _Statistics._fields_}


def _exit_text(code):
    return "signal %d" % -code if code < 0 else "status %d" % code


def check_in_child(name, *arguments):
    """Runs entry point `name` with ACEOPS_CHECK=only in a forked child: the
    library's checks of these very records, at their very addresses, and
    nothing else (no run-time call, no byte written). A refusal ends the child
    with one line and status 65, which is raised here as InputError; the
    interpreter goes on; the notes of records that pass are warned as Note.
    The child makes no call into the run time, so no lock
    that another thread of this process held at the fork is ever taken."""
    entry_point = getattr(library, name)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        code = 70
        try:
            os.close(read_end)
            os.dup2(write_end, 2)
            quiet = os.open(os.devnull, os.O_WRONLY)
            os.dup2(quiet, 1)  # output buffered in the parent is not written twice
            os.environ["ACEOPS_CHECK"] = "only"
            entry_point(*arguments)
            code = 0
        finally:
            os._exit(code)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as said_by_child:
        said = said_by_child.read().decode("utf-8", "replace")
    code = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    lines = [line for line in said.splitlines() if line.startswith("aceops: ")]
    if code == 0:
        # The notes of records that pass; in checked mode the call itself
        # says them, once.
        if os.environ.get("ACEOPS_CHECK") not in ("1", "only"):
            for line in lines:
                warnings.warn(line, Note, stacklevel=4)
        return
    if code == BAD_INPUT_STATUS and lines:
        raise InputError(lines[-1])
    raise RuntimeError("aceops: %s: the library's checks ended with %s in a child process%s"
                       % (name, _exit_text(code), ": " + said.strip() if said.strip() else ""))


def call(name, *arguments, check=True):
    """Entry point `name` on these records: first its checks in a child
    (unless check is False), then the call itself in this process."""
    if check:
        check_in_child(name, *arguments)
    getattr(library, name)(*arguments)
