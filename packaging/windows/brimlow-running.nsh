; Stops the installer or the uninstaller before it touches a file while Brimlow or one of its
; mail tools runs from the folder: Windows refuses to open a running program's file for
; writing, so a failed open says it runs. The user may close it and retry; under /S, or on
; Cancel, nothing is changed and the exit code is 2.

; Sets $R0 to 1 when the program file NAME exists in $INSTDIR and cannot be opened to write.
!macro BRIMLOW_CHECK_IN_USE NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 1
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

!macro BRIMLOW_STOP_IF_RUNNING UN
Function ${UN}StopIfRunning
  retry:
  StrCpy $R0 0
  !insertmacro BRIMLOW_CHECK_IN_USE "brimlow.exe"
  !insertmacro BRIMLOW_CHECK_IN_USE "brimlow-mail-setup.exe"
  !insertmacro BRIMLOW_CHECK_IN_USE "check_mail_account.exe"
  ${If} $R0 = 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro BRIMLOW_STOP_IF_RUNNING ""
!insertmacro BRIMLOW_STOP_IF_RUNNING "un."
