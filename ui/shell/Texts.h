/*
 * Holds the wording of captions, questions, status lines and file dialog filters as compile-time C
 * strings, without code or state. The placeholders follow different conventions: printf
 * conversions such as %d and %.2f, Qt's numbered markers such as %1, and one date and time
 * pattern. A caller has to use the formatter that fits the string, and the compiler won't notice
 * when a changed text no longer matches its arguments. Being inline, each constant is one object
 * shared by every source file that includes the header.
 */
#pragma once
// Every text the desktop program shows, in one place. Pages take their texts from here.
namespace kovra::text {

// Application and main frame
inline constexpr const char* kAppTitle = "Kovra Photo Recovery";
inline constexpr const char* kAlreadyRunning = "An Instance of this application is already running.";
inline constexpr const char* kWarningTitle = "Warning";
inline constexpr const char* kInformationTitle = "Information";
inline constexpr const char* kSuccessTitle = "Success";
inline constexpr const char* kAttentionTitle = "Attention";
inline constexpr const char* kCloseDuringScan = "An operation is in progress. Please cancel the current process.";
// The page host asks this with Yes and No when the user leaves the results by Home or Back; Yes
// sends WM_SAVE_SCAN_INFO to the main frame.
inline constexpr const char* kAskSaveScanInfo = "Would you like to save current scan info?  It could be reloaded later. ";
inline constexpr const char* kScanInfoSaved = "Scan info saved successfully.";
// The pattern in parentheses is what a Qt file dialog filters by. It has to agree with
// kOpenScanInfoFilter and with the suffix in kScanInfoDefaultName, or saved files would not be
// listed for opening.
inline constexpr const char* kScanInfoFilter = "Kovra Scan Info(*.kvi)";
// A date and time pattern in Qt's syntax: text in single quotes is literal, the rest is replaced.
// The time 14:07:09 ends the name as "(14 07 09).kvi"; blanks stand between the numbers because
// some file systems forbid colons in names.
inline constexpr const char* kScanInfoDefaultName = "'Scan Info File' MMMM dd, yyyy '('HH mm ss').kvi'";

// Status summary (main frame)
inline constexpr const char* kRecoveredGB = "Recovered %.2f GB data in %d (files) in";
// The value must already be divided into the unit named, since the text only rounds it to two
// decimals. The closing "in" is continued by kRecoveredFolders: "Recovered 1.50 MB data in 12
// (files) in 3 (folders)".
inline constexpr const char* kRecoveredMB = "Recovered %.2f MB data in %d (files) in";
inline constexpr const char* kRecoveredKB = "Recovered %.2f KB data in %d (files) in";
inline constexpr const char* kRecoveredFolders = " %d (folders)";
inline constexpr const char* kSelectedGB = "Selected %.2f GB";
inline constexpr const char* kSelectedMB = "Selected %.2f MB";
inline constexpr const char* kSelectedKB = "Selected %.2f KB";
// The blanks at both ends join the neighbouring pieces, as kSelectedFolders has none in front:
// "Selected 2.00 MB in 5 (files) in 1 (folders)".
inline constexpr const char* kSelectedFiles = " in %d (files) ";
inline constexpr const char* kSelectedFolders = "in %d (folders)";

// Top bar and page host
inline constexpr const char* kHelp = "Help";
inline constexpr const char* kHome = "Home";
inline constexpr const char* kNext = "Next";
inline constexpr const char* kBack = "Back";
inline constexpr const char* kCancel = "Cancel";
// Serves as the method's name too: the page host copies it into the string that MethodName()
// returns.
inline constexpr const char* kLostRecovery = "Lost Recovery";
inline constexpr const char* kDeletedRecovery = "Deleted Recovery";
// Shown in the first status pane whenever the drive page opens; the second pane is emptied.
inline constexpr const char* kChooseDrive = "Please choose a drive for scanning...";
inline constexpr const char* kSelectDrive = "Please select a drive to continue...";
inline constexpr const char* kOpenImage = "Open Image...";
inline constexpr const char* kOpenScanInfo = "Open Scan Info";

// Drive page
inline constexpr const char* kDiskName = "Disk Name";
inline constexpr const char* kFileSystemColumn = "File System";
inline constexpr const char* kSizeColumn = "Size";
inline constexpr const char* kPhysicalDrives = "Physical Drives";
inline constexpr const char* kLogicalDrives = "Logical Drives";
inline constexpr const char* kLoadingDrives = "Please wait while loading drives...";
// Quotes the captions kRefresh and kOpenImage, so a change to either has to be repeated here.
inline constexpr const char* kNoDrivesFound =
    "No drive or volume was found. Connect the drive and press Refresh, or add a disk image with Open Image...";
inline constexpr const char* kRefresh = "Refresh";
inline constexpr const char* kOpenScanInfoFilter = "Kovra Scan Info (*.kvi)";
inline constexpr const char* kOpenImageTitle = "Open Disk Image";
// Two semicolons separate the filters, and blanks separate the patterns within one. E01 appears in
// both spellings for platforms where matching respects case; an image with any other suffix can be
// reached through the second filter.
inline constexpr const char* kDiskImageFilter =
    "Disk images (*.img *.dd *.raw *.bin *.iso *.dmg *.001 *.000 *.aa *.E01 *.e01 *.Ex01);;All files (*)";
// %1 is the image and %2 the reason. Passing both to one arg() call keeps a file name that itself
// contains "%2" intact, which chained calls would not.
inline constexpr const char* kImageNotAdded = "The disk image %1 was not added: %2";
// The compiler joins adjacent literals with nothing between them, so each piece but the last has
// to end in a blank.
inline constexpr const char* kNtfsUnreadable =
    "The master file table of the chosen NTFS volume could not be read, so Deleted Recovery cannot list its "
    "files. Please use Lost Recovery for this volume.";
inline constexpr const char* kHelpMissing = "The help page could not be found next to the program.";
// OpenHelpPage puts the full path in place of %1, so the user can open the page by hand.
inline constexpr const char* kHelpNotOpened = "No web browser could open the help page. It is at %1.";

// Home page (strings 107, 106, 105)
inline constexpr const char* kHomeIntro =
    "Kovra Photo Recovery is an advanced engineering media recovery tool. It is designed to recover almost all types "
    "of image, RAW photos and several formats of audio and video types. This software will cater all types of "
    "logical corruptions in SD/flash cards and USB drives.";
inline constexpr const char* kHomeDeleted =
    "This option can be used for recovering the recently deleted media from existing logical volumes. This method "
    "would help user to recover the files by the accidently deleted or deleted by shift+del keys.";
inline constexpr const char* kHomeLost =
    "This option can be used for the formatted and corrupted cards/drives, in which user not able to find previous "
    "recorded media. Under this option user can select his/her logical or physical drive. User can select the file "
    "formats for which he/she is looking for.";

// Format page
inline constexpr const char* kSelectedFormats = "Selected File Formats: %d";
inline constexpr const char* kMarkAll = "Mark All";
inline constexpr const char* kUnmarkAll = "Unmark All";
inline constexpr const char* kFileFormats = "File Formats";
inline constexpr const char* kFormatHintTitle = "Choose the file types to look for";
// Names the button by its caption, which has to stay equal to kMarkAll.
inline constexpr const char* kFormatHint1 = "Tick the file types you want back in the tree on the left, or press Mark All "
                                            "to look for every format.";
inline constexpr const char* kFormatHint2 = "Depending on the health and the size of the medium, the scan may take a "
                                            "long time.";

// Scan page
inline constexpr const char* kCompleted = "Completed";
// Complete as it stands and not a format: printf would take the lone percent sign as the start of
// a conversion.
inline constexpr const char* kZeroPercent = "0%";
// printf turns the doubled sign into a single one, so 42 gives "42 %".
inline constexpr const char* kPercentFormat = "%d %%";
inline constexpr const char* kStartedAt = "Started at:";
inline constexpr const char* kElapsedTime = "Elapsed Time:";
inline constexpr const char* kRecoveryType = "Recovery Type:";
// The precision pads each number with zeros to two digits: 3725 seconds, split into 1, 2 and 5,
// give "01:02:05". Longer numbers aren't cut, so 100 hours show three digits.
inline constexpr const char* kElapsedFormat = "%.2d:%.2d:%.2d";
inline constexpr const char* kScanningForData = "Scanning For Data";
inline constexpr const char* kScanWait = "Please wait... Scanning may take few minutes to few hours...";
inline constexpr const char* kAskCancelScan = "Are you sure? Data scanning is in progress. Please cancel the current process.";
inline constexpr const char* kNoDrive = "No drive is open. Please go back and choose a drive.";
inline constexpr const char* kUnknownFileSystem =
    "No FAT, FAT32, NTFS or exFAT file system was recognised on the chosen volume, so Deleted Recovery cannot read "
    "it. Please choose a volume, or use Lost Recovery.";
inline constexpr const char* kFilesFound = "Files Found:";
inline constexpr const char* kTimeLeft = "Time Left:";
inline constexpr const char* kEstimating = "estimating...";
// %1 is the number of unreadable bytes and %2 the number of places they lie in.
inline constexpr const char* kScanReadErrors = "Parts of the medium could not be read (%1 bytes in %2 places); files "
                                               "there may be missing or incomplete.";

// Results page
inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kPleaseWait = "Please  wait...";
inline constexpr const char* kNoItemsInView = "No items to show in this view";
inline constexpr const char* kPreview = "Preview";
inline constexpr const char* kPreviewMissing = "Preview is not available in this build.";
// Thumbnails and the preview pane of the result page
inline constexpr const char* kShowThumbnails = "Thumbnails";
inline constexpr const char* kShowList = "List";
inline constexpr const char* kShowPane = "Show Preview";
inline constexpr const char* kHidePane = "Hide Preview";
inline constexpr const char* kPaneNothingSelected = "Select a file to preview it here.";
inline constexpr const char* kPanePictureComing = "Preparing the preview...";
inline constexpr const char* kPaneKind = "Kind: %1";
inline constexpr const char* kPaneSize = "Size: %1";
inline constexpr const char* kPaneDuration = "Duration: %1";
inline constexpr const char* kPaneCondition = "Condition: %1";
inline constexpr const char* kPaneModified = "Modified: %1";
inline constexpr const char* kPaneState = "State: %1";
inline constexpr const char* kPaneDeleted = "deleted";
inline constexpr const char* kPaneExisting = "existing";
inline constexpr const char* kPaneNoPicture = "No picture: %1";
inline constexpr const char* kPaneFolder = "Folder";
// The parentheses are part of the text, so an empty argument would leave "Photo ()".
inline constexpr const char* kKindPhoto = "Photo (%1)";
inline constexpr const char* kKindVideo = "Video or audio (%1)";
inline constexpr const char* kKindOther = "Document or other file (%1)";
// The escape is an em dash, several bytes long in UTF-8, so the string has to be converted as
// UTF-8; a Latin-1 conversion would show stray characters.
inline constexpr const char* kListHeader = "%1 \u2014 %2 items";
// The singular has its own text and only one marker, as the number is written out.
inline constexpr const char* kListHeaderOne = "%1 \u2014 1 item";
// %2 is the number of items left by the filter and %3 the number without it, as in "12 of 340
// items".
inline constexpr const char* kListHeaderFiltered = "%1 \u2014 %2 of %3 items";
inline constexpr const char* kQuickFilterHint = "Filter by name";
// For Qt's arg(), which leaves the percent sign after %3 alone; printf would misread it. Stopping
// at sector 5000 of 20000 gives 25 for %3. SOURCE and FILE.kvi are for the user to replace.
inline constexpr const char* kScanStoppedAt =
    "The scan was stopped at sector %1 of %2 (%3 %): only what lies before it was searched. Save the scan info "
    "and run \"kovra scan lost SOURCE --resume FILE.kvi\" to search the rest.";
// Has no markers, so it also suits a scan for which no position can be given.
inline constexpr const char* kScanStopped =
    "The scan was stopped before it had read the whole volume: what it found so far is listed.";
inline constexpr const char* kConditionColumn = "Condition";
inline constexpr const char* kFilterKindTip = "Show only files of this kind";
inline constexpr const char* kFilterAnyKind = "All kinds";
inline constexpr const char* kFilterSizeTip = "Show only files of at least or at most this size";
inline constexpr const char* kFilterAnySize = "Any size";
inline constexpr const char* kFilterAtLeast = "At least";
inline constexpr const char* kFilterAtMost = "At most";
inline constexpr const char* kFilterDate = "Dated";
// The date compared depends on the file: the day a photo was taken, otherwise the day of
// modification.
inline constexpr const char* kFilterDateTip = "Show only files modified (photos: taken) between these days";
inline constexpr const char* kFilterStateTip = "Show only deleted or only existing files";
inline constexpr const char* kFilterAnyState = "Any state";
inline constexpr const char* kFilterDeleted = "Deleted";
inline constexpr const char* kFilterExisting = "Existing";
inline constexpr const char* kFilterConditionTip = "Show only files in this condition";
inline constexpr const char* kFilterAnyCondition = "Any condition";
inline constexpr const char* kFilterClear = "Clear";
inline constexpr const char* kFilterClearTip = "Show every file again";
inline constexpr const char* kFind = "Find";
inline constexpr const char* kFindNext = "Find Next";
inline constexpr const char* kFindHint = "for example, *.txt";
inline constexpr const char* kEnterExtension = "Please enter an extension.";
// Differs from kSearchFinishedNext only in its capitals, so a change of wording concerns both.
inline constexpr const char* kSearchFinishedNew = "searching finished.";
inline constexpr const char* kSearchFinishedNext = "Searching Finished.";

// Recovery of the marked items
inline constexpr const char* kChooseRecoveryFolder = "Choose the folder to save the marked items in";
// The space of deleted files counts as free, so a file system may hand it to whatever is written
// next; saving to the same medium could destroy data not yet recovered.
inline constexpr const char* kRecoveryOnSource =
    "The folder %1 is on the medium being recovered. Writing there could overwrite the files being recovered. "
    "Please choose a folder on another drive.";
inline constexpr const char* kRecoveryNoFolder = "The folder %1 cannot be created.";
inline constexpr const char* kRecoveringTitle = "Saving marked items";
inline constexpr const char* kRecoveryProgress = "Saved %1 of %2";
inline constexpr const char* kRecoveryCancelling = "Cancelling...";
inline constexpr const char* kRecoveryDoneTitle = "Recovery finished";
// %1 counts files, %2 is their size as ready text, %3 counts folders and %4 is the target folder:
// "Saved 12 files (3.4 MB) and 2 folders to /media/out."
inline constexpr const char* kRecoverySummary = "Saved %1 files (%2) and %3 folders to %4.";
inline constexpr const char* kRecoveryCancelled = "The recovery was cancelled; what was saved so far is kept.";
inline constexpr const char* kRecoveryStopped = "The recovery stopped: %1";
// %2 and %3 split the total in %1, for example 5 files as 3 wholly and 2 partly. These files are
// left out of the count in kRecoverySummary, hence "more".
inline constexpr const char* kRecoveryOverwritten =
    "%1 more files were saved although newer files own their space (%2 wholly, %3 partly): they hold those files' "
    "bytes there and are not counted as recovered.";
// Here %1 is the name of the file that was kept, whereas in kRecoveryIncompleteMany %1 is the
// count and the name moves to %2. The two can't share one set of arguments.
inline constexpr const char* kRecoveryIncompleteOne = "1 file incomplete, kept as %1.";
inline constexpr const char* kRecoveryIncompleteMany =
    "%1 files incomplete, kept with .partial added to their names (the last: %2).";
inline constexpr const char* kRecoveryFailures = "%1 items could not be saved completely (see the details).";
// Ends a shortened list, so %1 is the number left out, not the total: with 25 failures and 20
// listed it is 5.
inline constexpr const char* kRecoveryMoreFailures = "... and %1 more.";
inline constexpr const char* kOpenFolder = "Open folder";

// Scan-info files
inline constexpr const char* kNothingToSave = "There is no scan to save.";
// The same danger as in kRecoveryOnSource: even this small file could land on space that still
// holds lost data.
inline constexpr const char* kScanInfoOnSource =
    "The scan info file %1 would be written onto the medium being recovered. Please save it on another drive.";

}  // namespace kovra::text
