#pragma once
// Every fixed text the main window shows: title, captions, placeholders, column heads,
// the dialog's file pattern and the message boxes. One spelling for the window, the
// handlers and the monitor; each becomes GBK through gbk().

#include <string_view>

namespace brimlow::window_text {

inline constexpr std::u16string_view kTitle = u"Brimlow - 网址监控";

// The edit boxes' placeholders, and what the address box becomes when the focus enters.
inline constexpr std::u16string_view kAddressPlaceholder = u"网址";
inline constexpr std::u16string_view kAddressOnEntry = u"http://";
inline constexpr std::u16string_view kIntervalPlaceholder = u"频率/s";
inline constexpr std::u16string_view kPostPlaceholder = u"POST专用";
inline constexpr std::u16string_view kMailPlaceholder = u"邮箱";

inline constexpr std::u16string_view kAddButton = u"添加";
inline constexpr std::u16string_view kImportButton = u"导入";
// The monitoring switch shows what a click does: turn monitoring on, or off.
inline constexpr std::u16string_view kSwitchWhenOff = u"监控[点我开启]";
inline constexpr std::u16string_view kSwitchWhenOn = u"监控[点我关闭]";

// The method list, in list order (the monitor passes the position on).
inline constexpr std::u16string_view kMethods[] = {u"GET",    u"POST",  u"PUT",    u"OPTIONS",
                                                   u"DELETE", u"TRACE", u"CONNECT"};

inline constexpr std::u16string_view kPassCountLabel = u"监控次数：";
inline constexpr std::u16string_view kNumberColumn = u"序号";
inline constexpr std::u16string_view kAddressColumn = u"网址";

// The file dialog's starting file name, and its filter's description.
inline constexpr std::u16string_view kListFilePattern = u"*.txt";
inline constexpr std::u16string_view kListFileFilter = u"文本文件（*.txt）";

// Message boxes: their caption and the texts the handlers show.
inline constexpr std::u16string_view kMessageCaption = u"信息：";
inline constexpr std::u16string_view kIntervalTooShort = u"频率不能低于5！";
inline constexpr std::u16string_view kAddressMissing = u"请输入正确网址，带http(?s)://，例子：";
inline constexpr std::u16string_view kIntervalMissing = u"请先输入监控频率，单位为秒！";
inline constexpr std::u16string_view kListEmpty = u"请先添加网址，在开启监控！";
// Rows are not taken out while the monitor reads them by position.
inline constexpr std::u16string_view kDeleteWhileMonitoring = u"请先关闭监控，再删除网址！";
// Monitoring switched on while the mail account file cannot be used: the box names the file
// and the reason between these two texts. Monitoring runs anyway.
inline constexpr std::u16string_view kAccountFileUnusable = u"邮件账户文件无法使用，报警邮件发不出去：";
inline constexpr std::u16string_view kAccountFileMonitoringGoesOn =
    u"监控照常开启。请修正该文件，或运行 brimlow-mail-setup 重新写入。";

}  // namespace brimlow::window_text
