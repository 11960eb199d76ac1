; The Windows installer of Lumid: 64-bit, per user (no administrator), a
; Start-menu entry and an uninstaller, Arabic throughout. Built by
; scripts/build-windows:
;   makensis -INPUTCHARSET UTF8 -DOUT_DIR=<build-windows> -DVERSION=<x.y.z> lumid.nsi
; Silent use: lumid-setup-<version>.exe /S, and uninstall.exe /S.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!ifndef OUT_DIR
  !error "OUT_DIR (the Windows build folder) is not set"
!endif
!ifndef VERSION
  !error "VERSION is not set"
!endif

!define PRODUCT "لوميد · رحلة المهارات"
!include "${OUT_DIR}/generated/publisher.nsh"
!define IDENTIFIER "com.lumid.skills"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; The WebView2 runtime's client id, under which it records its version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUT_DIR}/lumid-setup-${VERSION}.exe"
InstallDir "$LOCALAPPDATA\Programs\Lumid"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${OUT_DIR}/generated/lumid.ico"
!define MUI_UNICON "${OUT_DIR}/generated/lumid.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\lumid.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Arabic"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ARABIC} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ARABIC} "FileDescription" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ARABIC} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ARABIC} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ARABIC} "LegalCopyright" "فريق لوميد"

; Sets $0 to 1 when a WebView2 runtime is installed (for the machine or for
; this user), else 0.
!macro FIND_WEBVIEW2
  StrCpy $0 0
  SetRegView 64
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 == ""
    ReadRegStr $1 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 == ""
    ReadRegStr $1 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
!macroend

Section "لوميد" SecMain
  SetOutPath "$INSTDIR"
  File "${OUT_DIR}/lumid.exe"
  File "${OUT_DIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\lumid.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumid.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro FIND_WEBVIEW2
  ${If} $0 == 0
    MessageBox MB_OK|MB_ICONINFORMATION|MB_RTLREADING \
      "يحتاج لوميد إلى مكوّن WebView2 Runtime من Microsoft، وهو غير مثبّت على هذا الحاسوب.$\r$\n$\r$\nلتثبيته: افتح الرابط التالي في المتصفح، ونزّل «Evergreen Bootstrapper» وشغّله، ثم شغّل لوميد من قائمة ابدأ:$\r$\n${WEBVIEW2_DOWNLOAD}" \
      /SD IDOK
  ${EndIf}
SectionEnd

; The learner's progress (the data folder under the roaming application data,
; and the webview's copy under the local one) stays: removing the program does
; not remove what the learner achieved.
Section "Uninstall"
  Delete "$INSTDIR\lumid.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
