# The tests the Windows build does not run, by name, each with its reason: what they check is a
# behaviour that only a POSIX system (or only Linux) has, or one that wine, which runs the tests,
# does not have. They stay in the list of tests, shown as not run; everything else runs.

# Suites of whole files that are not built for Windows (tests/reliability/CMakeLists.txt): every
# case in them limits a forked child process or needs a target only a POSIX system has.
set(ZEVASTL_WINDOWS_UNBUILT_SUITES
  "SaveTargetTest.*" "hard links, extended attributes and access lists, owners, descriptors named by /proc paths, fifos and a killed child: POSIX targets"
  "FailedSaveTest.*" "a file-size limit (setrlimit) in a forked child, and /dev/full"
  "BoundedMemoryTest.*" "an address-space limit (setrlimit) in a forked child, measured in /proc/self/status"
  "HostileMeshTest.*" "the memory of meshes made to collide, measured in a forked child in /proc/self/status"
  "ThreadLimitTest.*" "a process limit (setrlimit RLIMIT_NPROC) in a forked child that runs the tool"
)

# name, reason, name, reason, ...
set(ZEVASTL_WINDOWS_SKIPPED_TESTS
  FileWrite.BytesGoToATemporaryFileThatCloseRenames
    "Windows has no unnamed files (O_TMPFILE): a save's temporary file there always has a name"
  FileWrite.PendingTemporaryFilesCanBeRemovedAtOnce
    "wine keeps the name of a deleted file until its last handle closes (NTFS on Windows 10 removes it at once)"
  FileWrite.AFailedWriteLeavesTheTargetAndNoTemporaryFile
    "a file-size limit (setrlimit)"
  FileWrite.PermissionsOfAnExistingFileAreKept
    "POSIX permission bits (chmod), where ReplaceFileW keeps the target's access list instead"
  FileWrite.ANewFileGetsThePermissionsTheUmaskAllows
    "the umask"
  FileWrite.SavingNewFilesNeverChangesTheProcessUmask
    "the umask, read from /proc/self/status"
  FileWrite.WritingThroughASymbolicLinkReplacesTheFileItPointsTo
    "symbolic links: std::filesystem of mingw-w64 cannot make them (Windows asks a privilege for it)"
  FileWriteTarget.AFolderTheSaverMayNotWriteRefusesNewAndExistingFiles
    "POSIX permission bits of a folder (chmod), which Windows does not ask when a file is made there"
  PlatformCounts.TheBytesAProcessReadsAndWritesAreCounted
    "wine gives zeros for a process's I/O counts (GetProcessIoCounters), which Windows keeps"
  FacetPool.FacetsOutliveTheirThreadAndTheirSlabsAreReturnedAfterTheLast
    "reads the process's mappings from /proc/self/maps"
  ReaderOneFile.ARenameDuringTheReadChangesNothingItReads
    "Windows refuses to rename a file over one that is open"
  ReaderOneFile.ReadsWhileOtherFilesAreRenamedOverThePathSeeOneFileEach
    "Windows refuses to rename a file over one that is open"
  WriterTest.FailedSaveLeavesAnExistingFileAsItWas
    "a file-size limit (setrlimit) stands for the full disk"
  WriterTest.SuccessfulSaveReplacesAnExistingFileWhole
    "POSIX permission bits (chmod) of the replaced file"
  FormatWriterTest.FacetBufferBeyondTwoGigabytesIsWrittenWhole
    "a named pipe made with mkfifo"
  Guard.EveryAllocationThatFailsBecomesTheOperationsFailure
    "replaces the program's operator new, which on Windows does not reach the allocations of the plug-in's DLL"
)

# Marks the tests of target that the list names as not to run, once gtest_discover_tests has
# found them: a script CTest reads after the discovered tests.
function(zevastl_skip_windows_tests target)
  set(names)
  list(LENGTH ZEVASTL_WINDOWS_SKIPPED_TESTS count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    list(GET ZEVASTL_WINDOWS_SKIPPED_TESTS ${at} name)
    list(APPEND names "${name}")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_windows_skips.cmake)
  file(WRITE ${script}
    "# Written by cmake/WindowsSkippedTests.cmake: the tests of ${target} Windows does not run.\n"
    "set(skipped [==[${names}]==])\n"
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  list(FIND skipped \"\${test}\" at)\n"
    "  if(NOT at EQUAL -1)\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES DISABLED TRUE)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

list(LENGTH ZEVASTL_WINDOWS_SKIPPED_TESTS zevastl_skipped_entries)
math(EXPR zevastl_skipped_count "${zevastl_skipped_entries} / 2")
message(STATUS "Windows: ${zevastl_skipped_count} tests, and the suites SaveTargetTest, FailedSaveTest, BoundedMemoryTest "
               "and HostileMeshTest, are not run; cmake/WindowsSkippedTests.cmake says why")
