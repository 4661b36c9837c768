#pragma once
// The controls of the main window, by the names the window's definition gives them. The
// real windows carry the same names (UTF-8), see control_name().

namespace brimlow {

enum class Control {
  编辑框_网址,
  编辑框_频率,
  按钮_添加,
  按钮_导入,
  超级列表框1,
  编辑框_POST,
  组合框1,
  编辑框_邮箱,
  按钮_监控,
  状态条1,
  通用对话框1,
  时钟_监控,
};

// The control's name in UTF-8, as the toolkit window carries it.
const char* control_name(Control control);

}  // namespace brimlow
