#pragma once
// The program's private window messages and their delivery.
//
// Every message is sent, never posted: SendMessage returns after the target has handled it. On the
// user-interface thread it is a direct call. From another thread (the scan worker, the drive-listing
// worker) it is a blocking queued call into the user-interface thread: the caller waits, the user
// interface never waits on a worker. A target that is destroyed before a queued call runs releases the
// caller with result 0.
//
// Text travels like a window message's string pointer: wParam carries the address of a QString that the
// sender keeps alive until the send returns (SendText does this).
#include <cstdint>

class QString;
class QWidget;

namespace kovra {

// Page ids carried by WM_SHOW_PAGE.
enum : uint32_t {
  kPageHome = 101,
  kPageDrivesDeleted = 102,
  kPageDrivesLost = 103,
  kPageAfterDrives = 201,
  kPageBackFromFormats = 301,
  kPageScanLost = 302,
  kPageBackFromResults = 502,
};

// Message numbers. Some share a number; the target decides the meaning.
enum : uint32_t {
  WM_SET_STATUS_TEXT = 1025,    // main frame -> status bar: first pane shows the text in wParam
  WM_LAYOUT_BUTTONS = 1025,     // page host: place the current page's buttons
  WM_SET_STATUS_TEXT2 = 1026,   // main frame -> status bar: second pane shows the text in wParam
  WM_CANCEL_SCAN = 1028,        // scan page: ask whether to cancel
  WM_UPDATE_SUMMARY = 1028,     // main frame: rebuild both status texts from ResultTotals
  WM_SHOW_PAGE = 1225,          // page host: switch to the page id in wParam
  WM_SCAN_FINISHED = 1226,      // page host: the scan worker has ended (or a scan-info file was loaded)
  WM_ENABLE_NEXT = 1227,        // page host: enable page button entry 1
  WM_DISABLE_NEXT = 1228,       // page host: disable page button entry 1
  WM_QUERY_CLOSE = 1229,        // page host, passed to the active page: the user wants to close
  WM_CLOSE_NOW = 1230,          // main frame: close at once
  WM_MARK_ALL = 1325,           // command strip -> canvas -> page
  WM_UNMARK_ALL = 1326,
  WM_FIND = 1327,
  WM_SELECTION_CHANGED = 1328,  // command strip: re-evaluate its buttons from the tree in wParam
  WM_DRIVES_CHANGED = 1329,     // page host, passed to the page: a device came or went, or Refresh
  WM_SCAN_INFO_LOADED = 1330,   // page host: a scan-info file was loaded; show its results
  WM_FIND_STATE = 1331,         // result command strip: set the Find button's caption
  WM_TOGGLE_VIEW = 1332,        // result command strip -> canvas -> page: wParam 0 list/thumbnails, 1 the pane
  WM_VIEW_STATE = 1333,         // result command strip: bit 0 of wParam thumbnails shown, bit 1 the pane
  WM_SCAN_PERCENT = 1425,       // main frame, relayed to the scan page: the percentage in wParam
  WM_FRAME_RELAY_1725 = 1725,   // relayed by the main frame to the active page like WM_SCAN_PERCENT
  WM_FRAME_RELAY_1726 = 1726,
  WM_FRAME_RELAY_1727 = 1727,
  WM_SAVE_SCAN_INFO = 1728,     // main frame: run the save command of the scan-info file
  WM_DRIVES_LOADED = 2001,      // drive list page: the listing worker has filled its lists
  WM_TREE_READY = 0x8001,       // result tree: filling done
  WM_SCAN_PROGRESS = 0x8002,    // scan page: the progress values of ScanState changed
  WM_VIEW_NOTIFY = 0x8002,      // result tree and list: a notification code in wParam, a node in lParam
  WM_BUILD_TREE = 0x8005,       // result tree: build the tree under the wait dialog
  WM_FIND_NEXT = 0x8006,        // result tree: find the next item with the wanted extension
};

// A window that understands private messages. Implemented by every window of the program that receives
// one; messages it does not understand answer 0.
class CMessageTarget {
 public:
  virtual ~CMessageTarget() = default;
  virtual intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
};

// Delivers `message` to `target` (a QWidget that is also a CMessageTarget) and returns its answer; 0 when
// the target is null or understands no messages. Callable from any thread (see above).
intptr_t SendMessage(QWidget* target, uint32_t message, intptr_t wParam = 0, intptr_t lParam = 0);

// Sends `text` as wParam.
intptr_t SendText(QWidget* target, uint32_t message, const QString& text);
// The text a message carries in wParam (an empty text for 0).
const QString& MessageText(intptr_t wParam);

}  // namespace kovra
