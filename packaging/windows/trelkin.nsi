; The installer of the Windows program: trelkin.exe and its LICENSE in the user's own programs
; folder, a Start-menu shortcut «Трелькин» and an uninstall entry, all per user, so no
; administrator is asked for.
;   makensis -DVERSION=1.1 -DEXE=path\to\trelkin.exe -DOUTFILE=setup.exe [-DTARGET=x86-unicode] trelkin.nsi
; makensis runs in this folder and calls python3 on describe_uninstaller.py beside it.
; One installer per architecture, its own stub of the program's word size: Windows itself refuses
; the 64-bit one on a 32-bit system, and each is tested under the wine of its word size.
Unicode true
!ifndef TARGET
  !define TARGET amd64-unicode
!endif
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be written stops the installation; it is never skipped.
AllowSkipFiles off

!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelkin"

Name "Трелькин"
Caption "Трелькин ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trelkin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "..\..\resources\icons\windows.ico"
UninstallIcon "..\..\resources\icons\windows.ico"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "Трелькин"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка Трелькина"
VIAddVersionKey /LANG=1049 "LegalCopyright" "(c) 2026 команда Трелькина"
; The uninstaller is given the installer's version resource; it is told apart by its description
; (no longer than the installer's, so that it fits where the old one was).
!uninstfinalize 'python3 describe_uninstaller.py "%1" "FileDescription=Удаление Трелькина"' = 0

; A copy of the clock started from the folder holds trelkin.exe: it can be neither replaced nor
; removed (renaming it would succeed, so that tells nothing). Each side therefore checks the file
; first and, while it is held, asks for the clock to be closed or stops with nothing changed; a
; silent run stops at once, with the exit code of an aborted installation (2).
LangString HeldInstall 1049 "Трелькин запущен из папки$\r$\n$INSTDIR$\r$\n$\r$\nПока он открыт, его нельзя заменить. Закройте все окна Трелькина и повторите, или отмените установку: ничего не будет изменено."
LangString HeldUninstall 1049 "Трелькин запущен из папки$\r$\n$INSTDIR$\r$\n$\r$\nПока он открыт, его нельзя удалить. Закройте все окна Трелькина и повторите, или отмените удаление: ничего не будет изменено."

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  ; Opened for writing, the installed program shows whether a running copy holds it.
  ${DoWhile} ${FileExists} "$INSTDIR\trelkin.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\trelkin.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(HeldInstall)" /SD IDCANCEL IDCANCEL`
      Abort
    ${EndIf}
  ${Loop}
  SetOutPath "$INSTDIR"
  File "/oname=trelkin.exe" "${EXE}"
  File "..\..\LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcut starts the clock in its own folder, where it looks for wake.wav.
  CreateShortcut "$SMPROGRAMS\Трелькин.lnk" "$INSTDIR\trelkin.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Трелькин"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trelkin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "команда Трелькина"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; In KB, as the list of installed programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program goes first: while a running copy holds it, everything else stays as it is.
  ${DoWhile} ${FileExists} "$INSTDIR\trelkin.exe"
    ClearErrors
    Delete "$INSTDIR\trelkin.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(HeldUninstall)" /SD IDCANCEL IDCANCEL`
      Abort
    ${EndIf}
  ${Loop}
  Delete "$SMPROGRAMS\Трелькин.lnk"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
