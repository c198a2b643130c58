# Several source files compiled as one unit: a file of ours is short next to the headers it
# includes (Qt, gtest), which a unit then reads once for eight files. The test binaries and the
# libraries are built so in every tree, the Release tree whose programs ship included: what ships is
# compiled as what the tests ran.

# Files whose file-local names (helpers, constants, types in an unnamed namespace) are also
# another file's: in one unit they would clash, so each compiles on its own.
set(KXP_FILES_ON_THEIR_OWN
  KXPelorin/CoreServices/Cleaner/PLMailCache.cpp
  KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModelList.cpp
  KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.cpp
  KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.cpp
  KXPelorin/CoreServices/Uninstaller/Legacy/PLAppAssociatedFiles.cpp
  KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.cpp
  KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoLoadTask.cpp
  KXPelorin/Main/Cleaner/PLCleanerConfirmView.cpp
  KXPelorin/Main/Cleaner/PLCleanerPageSliderView.cpp
  KXPelorin/Main/Cleaner/PLCleanerPageViewController.cpp
  KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.cpp
  KXPelorin/Main/Cleaner/PLCleanerViewModelRemoval.cpp
  KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.cpp
  KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.cpp
  KXPelorin/Main/Home/Controllers/PLOverviewController.cpp
  KXPelorinLib/Hardware/CpuSpecificationsViewModel.cpp
  PLLib/Extension/StringExtension.cpp
  Platform/HostStatistics.cpp
  Platform/MetadataQuery.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLBrowserCacheTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLCleanerGroupTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLCleanupTaskTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLLogsCacheTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLMailCacheTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLTrashCacheTests.cpp
  tests/KXPelorin/CoreServices/Cleaner/PLXcodeCachesTests.cpp
  tests/KXPelorin/CoreServices/DataTrack/PLAppEventTrackTests.cpp
  tests/KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModelListTests.cpp
  tests/KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModelTests.cpp
  tests/KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTaskTests.cpp
  tests/KXPelorin/CoreServices/DuplicatedFile/PLFileInfoTests.cpp
  tests/KXPelorin/CoreServices/Permission/PLFilePermissionTests.cpp
  tests/KXPelorin/CoreServices/Tasks/PLFileRemoveTaskTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoLoadTaskTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Legacy/PLUninstallerTaskTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoadTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Models/PLAUModelTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModelTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTaskTests.cpp
  tests/KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTaskTests.cpp
  tests/KXPelorin/Helpers/PrivilegedHelperTests.cpp
  tests/KXPelorin/Helpers/ScriptHelperTests.cpp
  tests/KXPelorin/Main/Base/PLModuleListControllerTests.cpp
  tests/KXPelorin/Main/Cleaner/PLCleanerViewModelRemovalTests.cpp
  tests/KXPelorin/Main/Common/View/PLLinearProgressBarTests.cpp
  tests/KXPelorin/Main/Common/View/PLSearchBarTests.cpp
  tests/KXPelorin/Main/Home/Controllers/PLOverviewControllerTests.cpp
  tests/KXPelorin/Main/Uninstall/Views/PLAUContentViewTests.cpp
  tests/KXPelorin/Main/Uninstall/Views/PLAppFileCellTests.cpp
  tests/KXPelorin/Main/Uninstall/Views/PLAppFileGroupCellTests.cpp
  tests/KXPelorin/Main/Uninstall/Views/PLAppListCellTests.cpp
  tests/KXPelorin/Main/Uninstall/Views/PLSegmentControlTests.cpp
  tests/KXPelorin/Main/Update/PLUpdateManagerTests.cpp
  tests/KXPelorin/Utils/Tools/PLFDAManagerTests.cpp
  tests/KXPelorin/Utils/Tools/PLRemovalReasonTests.cpp
  tests/PLLib/Extension/StringExtensionTests.cpp
  tests/PLLib/LocalizeTests.cpp
  tests/PLLib/PLBase64Tests.cpp
  tests/PLLib/PLFSWatcherTests.cpp
  tests/PLLib/PLFileInTrashWatcherTests.cpp
  tests/PLLib/PLFilePathsTests.cpp
  tests/PLLib/PLLogTests.cpp
  tests/Platform/FileSystemEventsTests.cpp
  tests/Platform/MetadataQueryTests.cpp
  tests/Platform/TrashTests.cpp)

function(kxp_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # gcc takes a file the unit includes for a header, and so warns of every class there built on a
  # type of the file's unnamed namespace (a test on its fixture), which in a source file is right.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(listed ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(sources)
  foreach(file ${listed})
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${folder})
    list(APPEND sources ${file})
  endforeach()
  foreach(file ${KXP_FILES_ON_THEIR_OWN})
    if(${CMAKE_SOURCE_DIR}/${file} IN_LIST sources)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
