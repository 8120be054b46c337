; The installer of the Windows program: trelkin.exe in the user's own programs folder, a Start-menu
; shortcut «Трелькин» and an uninstall entry, all per user, so no administrator is asked for.
;   makensis -DVERSION=1.1 -DEXE=path\to\trelkin.exe -DOUTFILE=setup.exe trelkin.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trelkin"

Name "Трелькин"
Caption "Трелькин ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trelkin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "..\..\resources\icons\16.ico"
UninstallIcon "..\..\resources\icons\16.ico"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "Трелькин"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка Трелькина"
VIAddVersionKey /LANG=1049 "LegalCopyright" "(c) 2026 команда Трелькина"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=trelkin.exe" "${EXE}"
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
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Трелькин.lnk"
  Delete "$INSTDIR\trelkin.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
