"""Finding and loading libTAVRO.so, and the C declarations of TAVRO.h."""

import ctypes
import ctypes.util
import os
import subprocess
from pathlib import Path

#: The library's names, the versioned one first: it is the one a program
#: linked against the library uses, and the unversioned link may be missing
#: where only the run-time package is installed.
_NAMES = ("libTAVRO.so.0", "libTAVRO.so")


class Record(ctypes.Structure):
    """result_t: one word of array output, 64 bytes."""

    _fields_ = [
        ("start", ctypes.c_int),
        ("length", ctypes.c_int),
        ("pos_text", ctypes.c_char * 40),
        ("pos_code", ctypes.c_int),
        ("word_id", ctypes.c_int),
        ("word_type", ctypes.c_int),
        ("weight", ctypes.c_int),
    ]


assert ctypes.sizeof(Record) == 64, "result_t must be 64 bytes"

_c = ctypes
_SIGNATURES = {
    "TAVRO_Init": (_c.c_int, [_c.c_char_p, _c.c_int, _c.c_char_p]),
    "TAVRO_Exit": (_c.c_bool, []),
    "TAVRO_GetLastErrorMsg": (_c.c_char_p, []),
    "TAVRO_ParagraphProcess": (_c.c_char_p, [_c.c_char_p, _c.c_int]),
    "TAVRO_ParagraphProcessA": (_c.POINTER(Record), [_c.c_char_p, _c.POINTER(_c.c_int), _c.c_bool]),
    "TAVRO_FileProcess": (_c.c_double, [_c.c_char_p, _c.c_char_p, _c.c_int]),
    "TAVRO_ImportUserDict": (_c.c_int, [_c.c_char_p]),
    "TAVRO_AddUserWord": (_c.c_int, [_c.c_char_p]),
    "TAVRO_SaveTheUsrDic": (_c.c_int, []),
    "TAVRO_DelUsrWord": (_c.c_int, [_c.c_char_p]),
    "TAVRO_GetKeyWords": (_c.c_char_p, [_c.c_char_p, _c.c_int, _c.c_bool]),
    "TAVRO_GetFileKeyWords": (_c.c_char_p, [_c.c_char_p, _c.c_int, _c.c_bool]),
    "TAVRO_GetNewWords": (_c.c_char_p, [_c.c_char_p, _c.c_int, _c.c_bool]),
    "TAVRO_GetFileNewWords": (_c.c_char_p, [_c.c_char_p, _c.c_int, _c.c_bool]),
    "TAVRO_FingerPrint": (_c.c_uint, [_c.c_char_p]),
    "TAVRO_SetPOSmap": (_c.c_int, [_c.c_int]),
    "TAVRO_GetUniProb": (_c.c_double, [_c.c_char_p]),
    "TAVRO_IsWord": (_c.c_bool, [_c.c_char_p]),
    "TAVRO_NWI_Start": (_c.c_bool, []),
    "TAVRO_NWI_AddFile": (_c.c_int, [_c.c_char_p]),
    "TAVRO_NWI_AddMem": (_c.c_bool, [_c.c_char_p]),
    "TAVRO_NWI_Complete": (_c.c_bool, []),
    "TAVRO_NWI_GetResult": (_c.c_char_p, [_c.c_bool]),
    "TAVRO_NWI_Result2UserDict": (_c.c_uint, []),
}


def _pkg_config(variable):
    """A variable of the installed tavro.pc, or None."""
    try:
        out = subprocess.run(["pkg-config", "--variable=" + variable, "tavro"],
                             capture_output=True, text=True, timeout=10, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    value = out.stdout.strip()
    return value if out.returncode == 0 and value else None


def library_candidates():
    """Where the library is looked for, in order.

    TAVRO_LIBRARY names the file outright. Then the library that tavro.pc
    describes (an install under any prefix that pkg-config knows), the
    system's linker search path, and last a build tree beside this package
    (python/ of a built checkout, build/libTAVRO.so).
    """
    found = []
    if os.environ.get("TAVRO_LIBRARY"):
        return [os.environ["TAVRO_LIBRARY"]]
    libdir = _pkg_config("libdir")
    if libdir:
        found += [os.path.join(libdir, name) for name in _NAMES]
    system = ctypes.util.find_library("TAVRO")
    if system:
        found.append(system)
    found += list(_NAMES)   # LD_LIBRARY_PATH and the loader's cache
    repo_build = Path(__file__).resolve().parent.parent.parent / "build" / "libTAVRO.so"
    found.append(str(repo_build))
    return found


def load():
    """Loads the library and declares its functions; raises OSError."""
    errors = []
    for candidate in library_candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
            continue
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        return lib
    raise OSError("cannot load libTAVRO.so; set TAVRO_LIBRARY to its path, or install it "
                  "(cmake --install) where pkg-config or the system finds it. Tried:\n  "
                  + "\n  ".join(errors))


def loaded_path(lib):
    """The file the library was loaded from, from the process's own map."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                path = line.rstrip("\n").split(None, 5)[-1]
                if os.path.basename(path).startswith("libTAVRO.so"):
                    return path
    except OSError:
        pass
    return getattr(lib, "_name", None)


def data_candidates(lib):
    """Folders that may hold the Data directory when none is named.

    TAVRO_DATA_DIR first; then the folder of the library when it holds Data
    (a build tree: build/libTAVRO.so beside build/Data); then share/tavro
    beside the library's lib folder and the datadir of tavro.pc (an
    install); last the current directory.
    """
    found = []
    if os.environ.get("TAVRO_DATA_DIR"):
        return [os.environ["TAVRO_DATA_DIR"]]
    path = loaded_path(lib)
    if path:
        here = Path(path).resolve().parent
        found.append(str(here))
        for up in (here.parent, here.parent.parent):
            found.append(str(up / "share" / "tavro"))
    datadir = _pkg_config("datadir")
    if datadir:
        found.append(datadir)
    found.append(os.getcwd())
    return found
