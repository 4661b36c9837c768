; The installer's own texts, in English and Simplified Chinese. NSIS's language files give
; the rest of the pages.

LangString InstallModeTop ${LANG_ENGLISH} "Install Brimlow just for yourself, or for everyone who uses this computer.$\r$\n$\r$\nJust for you needs no administrator rights: it goes into your own user folder. For everyone it goes into Program Files."
LangString InstallModeTop ${LANG_SIMPCHINESE} "Brimlow 可以只装给您自己用，也可以装给这台电脑上的所有用户。$\r$\n$\r$\n只给自己装不需要管理员权限，程序放在您的用户文件夹里；给所有用户装，程序放在 Program Files 里。"

LangString InstallModeAllUsers ${LANG_ENGLISH} "For &everyone who uses this computer"
LangString InstallModeAllUsers ${LANG_SIMPCHINESE} "这台电脑上的所有用户(&A)"

LangString InstallModeCurrentUser ${LANG_ENGLISH} "Just for &me"
LangString InstallModeCurrentUser ${LANG_SIMPCHINESE} "只给我自己(&M)"

LangString AllUsersNotPossible ${LANG_ENGLISH} "Your account has no administrator rights, so Brimlow cannot be installed for all users.$\r$\nRun the installer without /AllUsers to install it just for you."
LangString AllUsersNotPossible ${LANG_SIMPCHINESE} "您的账户没有管理员权限，不能给所有用户安装。$\r$\n去掉 /AllUsers 重新运行安装程序，就会只装给您自己。"

LangString ProgramRunning ${LANG_ENGLISH} "Brimlow is still running, so its files cannot be changed.$\r$\n$\r$\nClose it first: press Esc in its window (your list is saved as usual), and close the alert-mail set-up window if one is open. Then click Retry.$\r$\n$\r$\nCancel quits without changing any file."
LangString ProgramRunning ${LANG_SIMPCHINESE} "Brimlow 还开着，现在改不了它的文件。$\r$\n$\r$\n请先关掉它：在 Brimlow 窗口里按 Esc（网址列表照常保存）；“设置提醒邮箱”的窗口如果开着，也请关掉。然后点“重试”。$\r$\n$\r$\n点“取消”就退出，不动任何文件。"

LangString RemoveUserFiles ${LANG_ENGLISH} "Brimlow has been removed.$\r$\n$\r$\nRemove your settings and log as well? That is your alert-mail account (mail.conf, brimlow-mail.conf), the settings file brimlow.conf and the alert log.$\r$\n$\r$\nNo keeps them all for a later installation."
LangString RemoveUserFiles ${LANG_SIMPCHINESE} "Brimlow 已经卸载。$\r$\n$\r$\n要不要把您的设置和日志也一起删掉？包括提醒邮箱账户（mail.conf、brimlow-mail.conf）、设置文件 brimlow.conf 和提醒日志。$\r$\n$\r$\n选“否”就全部留着，以后重新安装还能接着用。"

LangString RemoveUserFilesAndFolder ${LANG_ENGLISH} "Brimlow has been removed.$\r$\n$\r$\nRemove your settings and log as well? That is your alert-mail account (mail.conf, brimlow-mail.conf), the settings file brimlow.conf, the alert log, and everything else in $INSTDIR, such as the address lists you kept there.$\r$\n$\r$\nNo keeps them all for a later installation."
LangString RemoveUserFilesAndFolder ${LANG_SIMPCHINESE} "Brimlow 已经卸载。$\r$\n$\r$\n要不要把您的设置和日志也一起删掉？包括提醒邮箱账户（mail.conf、brimlow-mail.conf）、设置文件 brimlow.conf、提醒日志，以及 $INSTDIR 里剩下的所有文件（比如您放在那里的网址列表）。$\r$\n$\r$\n选“否”就全部留着，以后重新安装还能接着用。"
