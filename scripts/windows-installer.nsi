; The Windows installer of TvxToNew, built by scripts/windows with makensis:
;   makensis -DVERSION=1.2.3 -DBUILD=build/windows -DOUTFILE=... scripts/windows-installer.nsi
; Both programs, a Start menu entry for the window, and an uninstaller registered in "Programs and
; Features". Installed for the current user or for all users as MultiUser.nsh has it: the page
; asks, and /CurrentUser or /AllUsers chooses on the command line (a silent install with /S and
; neither goes per-user unless run elevated). /D= sets the folder. The pages speak Russian, as the
; program does: a welcome, the mode, the folder, whether tvxconv.exe goes on the user's PATH (/PATH
; on the command line), and at the end an offer to start the window.
; 64-bit, as the programs are: a wine64 prefix runs no 32-bit installer.
Target amd64-unicode
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${StrRep}
${UnStrRep}

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef BUILD
  !error "BUILD, the folder holding tvxconv.exe and tvxtonew.exe, is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "tvxtonew-${VERSION}-setup.exe"
!endif

!define PRODUCT "TvxToNew"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PRODUCT_KEY "Software\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${PRODUCT_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${PRODUCT_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh

!define MUI_ICON "${SRC}\src\winui\tvxtonew.ico"
!define MUI_UNICON "${SRC}\src\winui\tvxtonew.ico"
!define MUI_WELCOMEPAGE_TEXT "Программа установит ${PRODUCT} ${VERSION}: окно TvxToNew и программу командной строки tvxconv.exe, которые преобразуют файлы *.TVX интегрированной среды TALVIR в формат (A) от сентября 2010 г. или обратно к старому.$\r$\n$\r$\nНажмите кнопку $\"Далее$\", чтобы продолжить."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tvxtonew.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить TvxToNew"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Russian alone: the installer speaks the program's language whatever the system's is.
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${PRODUCT} authors"


Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  ; The folder that holds the installation folder is removed on uninstall if this made it.
  ${GetParent} "$INSTDIR" $0
  ${IfNot} ${FileExists} "$0\*.*"
    WriteRegStr SHCTX "${PRODUCT_KEY}" "MadeParent" "$0"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${BUILD}\tvxconv.exe"
  File "${BUILD}\tvxtonew.exe"
  File "/oname=README.md" "${SRC}\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; SHCTX is HKCU or HKLM and $SMPROGRAMS the user's or everyone's, as the mode chose.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tvxtonew.exe"
  ; tvxconv.exe in a console of its own, in its folder, telling what it does.
  CreateShortcut "$SMPROGRAMS\tvxconv (командная строка).lnk" "$SYSDIR\cmd.exe" \
    '/k cd /d "$INSTDIR" && tvxconv.exe --help' "$INSTDIR\tvxconv.exe"

  WriteRegStr SHCTX "${PRODUCT_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${PRODUCT_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tvxtonew.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's own PATH, whichever the mode: tvxconv then runs in any console.
Section /o "tvxconv.exe в PATH пользователя" SectionPath
  ReadRegStr $0 HKCU "Environment" "Path"
  ${StrRep} $1 ";$0;" ";$INSTDIR;" ""
  ${If} $1 == ";$0;"
    ${If} $0 == ""
      WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" "$0;$INSTDIR"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  WriteRegStr SHCTX "${PRODUCT_KEY}" "OnPath" "1"
SectionEnd

LangString DESC_SectionProgram ${LANG_RUSSIAN} "Окно TvxToNew, tvxconv.exe и ярлыки в меню $\"Пуск$\"."
LangString DESC_SectionPath ${LANG_RUSSIAN} "Добавить папку программы в PATH пользователя, чтобы tvxconv.exe запускался в любой командной строке."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(DESC_SectionProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} $(DESC_SectionPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; Only what the installer put there: a folder the user filled stays with the user's files.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\tvxconv (командная строка).lnk"
  ; The installation folder out of the user's PATH again, wherever it stands there.
  ReadRegStr $0 HKCU "Environment" "Path"
  ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
  ${If} $1 != ";$0;"
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    ${If} $1 == ""
      DeleteRegValue HKCU "Environment" "Path"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" "$1"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  Delete "$INSTDIR\tvxconv.exe"
  Delete "$INSTDIR\tvxtonew.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ReadRegStr $0 SHCTX "${PRODUCT_KEY}" "MadeParent"
  ${If} $0 != ""
    RMDir "$0"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${PRODUCT_KEY}"
SectionEnd

; After the sections, whose numbers it uses.
Function .onInit
  ; MultiUser.nsh picks the folder of the mode; a folder given with /D= wins over it.
  StrCpy $0 $INSTDIR
  !insertmacro MULTIUSER_INIT
  StrCmp $0 "" +2
    StrCpy $INSTDIR $0
  ; /PATH chooses the PATH section on the command line, for a silent install above all.
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/PATH" $2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
FunctionEnd
