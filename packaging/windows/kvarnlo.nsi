; Kvarnlo's per-user installer: no administrator rights, the program in
; %LOCALAPPDATA%\Programs\Kvarnlo, a Start menu shortcut carrying the program's application id, an
; uninstall entry under HKCU, and the installer's text in Swedish on a Swedish Windows and in English
; on any other (chosen by the system's language, nothing asked). A silent run (/S) installs the
; same without pages. Built by CMake (cmake/windows_program.cmake), which defines VERSION,
; VERSION_QUAD, DEVELOPERS, PROGRAM, README, LICENSES, ICON and OUTFILE; the tests' builds also
; RECORD_APP_ID.

Unicode true
; 64-bit like the program: Windows on x64 runs it natively, and so does a Wine without 32-bit parts.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define APP_ID "se.kvarnlo.Kvarnlo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kvarnlo"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The running program's message-only window and the message that asks it to close
; (src/platform/windows/single_instance.cpp): WM_APP + 2.
!define INSTANCE_CLASS "se.kvarnlo.Kvarnlo.Instance"
!define CLOSE_MESSAGE 0x8002
!define CLOSE_WAIT_MS 10000

Name "Kvarnlo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kvarnlo"
BrandingText "Kvarnlo ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1053 "ProductName" "Kvarnlo"
VIAddVersionKey /LANG=1053 "FileDescription" "Installationsprogram för Kvarnlo"
VIAddVersionKey /LANG=1053 "CompanyName" "${DEVELOPERS}"
VIAddVersionKey /LANG=1053 "LegalCopyright" "© 2026 ${DEVELOPERS}"
VIAddVersionKey /LANG=1053 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1053 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Kvarnlo"
VIAddVersionKey /LANG=1033 "FileDescription" "Kvarnlo setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${DEVELOPERS}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "© 2026 ${DEVELOPERS}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "$(WELCOME_TEXT)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kvarnlo.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RUN_TEXT)"
!insertmacro MUI_PAGE_FINISH

; The page has room for three lines: it names what each kept folder holds, so that nobody deletes
; the log of jobs applied for while removing the settings. The details say it once more.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UNCONFIRM_TEXT)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The system's language picks the pages' language: Swedish for Swedish, and the first one listed,
; English, for any other, since a newcomer reads English sooner than Swedish.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Swedish"

LangString WELCOME_TEXT ${LANG_SWEDISH} "Kvarnlo ${VERSION} installeras för dig, i din egen användarmapp. Det behövs inga administratörsrättigheter.$\r$\n$\r$\nKörs Kvarnlo redan stängs det först. Allt du sparat finns kvar: inställningar, dolda annonser, bevakningar, sökta jobb och sparade annonser i %APPDATA%\Kvarnlo, och hämtade listor i %LOCALAPPDATA%\Kvarnlo.$\r$\n$\r$\n$_CLICK"
LangString WELCOME_TEXT ${LANG_ENGLISH} "Kvarnlo ${VERSION} is installed for you only, in your own user folder. No administrator rights are needed.$\r$\n$\r$\nIf Kvarnlo is running, it is closed first. Everything you keep stays: settings, hidden ads, watched searches, applied jobs and saved ads in %APPDATA%\Kvarnlo, and fetched lists in %LOCALAPPDATA%\Kvarnlo.$\r$\n$\r$\n$_CLICK"
LangString RUN_TEXT ${LANG_SWEDISH} "Starta Kvarnlo"
LangString RUN_TEXT ${LANG_ENGLISH} "Start Kvarnlo"
LangString UNCONFIRM_TEXT ${LANG_SWEDISH} "Kvarnlo tas bort. Kvar blir %APPDATA%\Kvarnlo med inställningar, dolda annonser, bevakningar, sökta jobb och sparade annonser, och %LOCALAPPDATA%\Kvarnlo med hämtade listor."
LangString UNCONFIRM_TEXT ${LANG_ENGLISH} "Kvarnlo will be removed. Kept: %APPDATA%\Kvarnlo with settings, hidden ads, watched searches, applied jobs and saved ads, and %LOCALAPPDATA%\Kvarnlo with fetched lists."
LangString CLOSING_TEXT ${LANG_SWEDISH} "Stänger Kvarnlo, som körs ..."
LangString CLOSING_TEXT ${LANG_ENGLISH} "Closing Kvarnlo, which is running ..."
LangString NOT_CLOSED_TEXT ${LANG_SWEDISH} "Kvarnlo stängdes inte inom 10 sekunder."
LangString NOT_CLOSED_TEXT ${LANG_ENGLISH} "Kvarnlo did not close within 10 seconds."
LangString CLOSE_YOURSELF_TEXT ${LANG_SWEDISH} "Stäng Kvarnlo själv och försök igen, eller avbryt."
LangString CLOSE_YOURSELF_TEXT ${LANG_ENGLISH} "Close Kvarnlo yourself and try again, or cancel."
LangString STILL_RUNNING_TEXT ${LANG_SWEDISH} "Kvarnlo körs fortfarande, så inget har ändrats."
LangString STILL_RUNNING_TEXT ${LANG_ENGLISH} "Kvarnlo is still running, so nothing has been changed."
LangString APP_ID_FAILED_TEXT ${LANG_SWEDISH} "Genvägens program-id kunde inte sättas (fel $9)."
LangString APP_ID_FAILED_TEXT ${LANG_ENGLISH} "The shortcut's program id could not be set (error $9)."
LangString LOGON_REMOVED_TEXT ${LANG_SWEDISH} "Start vid inloggning är borttagen."
LangString LOGON_REMOVED_TEXT ${LANG_ENGLISH} "Start at log-in has been removed."
LangString KEPT_1_TEXT ${LANG_SWEDISH} "Kvar i $APPDATA\Kvarnlo:"
LangString KEPT_1_TEXT ${LANG_ENGLISH} "Kept in $APPDATA\Kvarnlo:"
LangString KEPT_2_TEXT ${LANG_SWEDISH} "  inställningar, dolda annonser, bevakningar,"
LangString KEPT_2_TEXT ${LANG_ENGLISH} "  settings, hidden ads, watched searches,"
LangString KEPT_3_TEXT ${LANG_SWEDISH} "  sökta jobb och sparade annonser (mappen ads)."
LangString KEPT_3_TEXT ${LANG_ENGLISH} "  applied jobs and saved ads (the folder ads)."
LangString KEPT_4_TEXT ${LANG_SWEDISH} "Kvar i $LOCALAPPDATA\Kvarnlo: hämtade listor."
LangString KEPT_4_TEXT ${LANG_ENGLISH} "Kept in $LOCALAPPDATA\Kvarnlo: fetched lists."
LangString KEPT_5_TEXT ${LANG_SWEDISH} "Radera en av mapparna bara om allt i den ska bort."
LangString KEPT_5_TEXT ${LANG_ENGLISH} "Delete one of the folders only if all in it should go."

Var closed_running  ; 1 when a running Kvarnlo was closed for the update

; Asks each running Kvarnlo to close, as the user's close would (it finishes its saves), and waits
; for its process to end, at most CLOSE_WAIT_MS. One that does not end is named, and the user may
; try again; otherwise (and always in a silent run) the run stops before any file is touched.
!macro CLOSE_RUNNING prefix
Function ${prefix}CloseRunningKvarnlo
  StrCpy $closed_running 0
  look:
    System::Call 'user32::FindWindowExW(p -3, p 0, w "${INSTANCE_CLASS}", p 0) p .r0'
    StrCmp $0 0 done
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'  ; SYNCHRONIZE
    DetailPrint "$(CLOSING_TEXT)"
    System::Call 'user32::PostMessageW(p r0, i ${CLOSE_MESSAGE}, p 0, p 0)'
    StrCpy $3 1
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${Else}
      ; No handle to wait on: watch the window, which goes with the process.
      StrCpy $4 0
      ${Do}
        Sleep 100
        IntOp $4 $4 + 100
        System::Call 'user32::IsWindow(p r0) i .r3'
        ${IfThen} $4 >= ${CLOSE_WAIT_MS} ${|} ${ExitDo} ${|}
      ${LoopUntil} $3 = 0
    ${EndIf}
    ${If} $3 = 0
      StrCpy $closed_running 1
      Goto look  ; another copy (another session's) may be next
    ${EndIf}
    DetailPrint "$(NOT_CLOSED_TEXT)"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(NOT_CLOSED_TEXT)$\r$\n$\r$\n$(CLOSE_YOURSELF_TEXT)" /SD IDCANCEL IDRETRY look
    SetErrorLevel 3
    Abort "$(STILL_RUNNING_TEXT)"
  done:
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Gives the shortcut $0 the program's application id (System.AppUserModel.ID), so that the shell
; treats the shortcut, the window and the notices as one program. Through the shortcut's
; IPropertyStore; the shortcut stays usable without it, so a failure is only reported.
Function SetShortcutAppId
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r9'
  ${If} $9 <> 0
    DetailPrint "$(APP_ID_FAILED_TEXT)"
    Return
  ${EndIf}
  ; IPersistFile: Load (5) for writing, Save (6) at the end; IPropertyStore: SetValue (6), Commit (7).
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r9'
  ${If} $9 = 0
    System::Call '$2->5(w r0, i 2) i .r9'  ; STGM_READWRITE
  ${EndIf}
  ${If} $9 = 0
    System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r9'
  ${EndIf}
  ${If} $9 = 0
    System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'  ; PKEY_AppUserModel_ID
    System::Call '*(&w64 "${APP_ID}") p .r5'
    System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'  ; PROPVARIANT of VT_LPWSTR
    System::Call '$3->6(p r4, p r6) i .r9'
!ifdef RECORD_APP_ID
    ; For the tests under Wine, whose shortcuts keep no properties: what was handed to the store,
    ; as Windows' property system reads it.
    System::Call 'propsys::PSStringFromPropertyKey(p r4, w .r7, i 64)'
    WriteRegStr HKCU "Software\Kvarnlo installer test" "key" "$7"
    System::Call 'propsys::PropVariantToString(p r6, w .r7, i 64)'
    WriteRegStr HKCU "Software\Kvarnlo installer test" "value" "$7"
!endif
    ${If} $9 = 0
      System::Call '$3->7() i .r9'
    ${EndIf}
    System::Free $6
    System::Free $5
    System::Free $4
    System::Call '$3->2()'
  ${EndIf}
  ${If} $9 = 0
    System::Call '$2->6(p 0, i 1) i .r9'
  ${EndIf}
  ${If} $2 P<> 0
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
  ${If} $9 <> 0
    DetailPrint "$(APP_ID_FAILED_TEXT)"
  ${EndIf}
FunctionEnd

Section "Kvarnlo"
  SetShellVarContext current
  Call CloseRunningKvarnlo
  SetOutPath "$INSTDIR"
  File "/oname=kvarnlo.exe" "${PROGRAM}"
  File "/oname=README.md" "${README}"
  File "/oname=LICENSES.txt" "${LICENSES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Kvarnlo.lnk" "$INSTDIR\kvarnlo.exe" "" "$INSTDIR\kvarnlo.exe" 0
  StrCpy $0 "$SMPROGRAMS\Kvarnlo.lnk"
  Call SetShortcutAppId

  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kvarnlo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kvarnlo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kvarnlo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; A silent update leaves the program running as it found it: minimised, as after log-on.
  ${If} ${Silent}
  ${AndIf} $closed_running = 1
    Exec '"$INSTDIR\kvarnlo.exe" --minimized'
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunningKvarnlo

  ; The log-on entry goes only when it starts this copy; one naming another copy (an unpacked zip)
  ; is that copy's. Paths compare without regard to case, as Windows compares them.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Kvarnlo"
  StrCpy $1 '"$INSTDIR\kvarnlo.exe"'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $0 != ""
  ${AndIf} $3 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "Kvarnlo"
    DeleteRegValue HKCU "${APPROVED_KEY}" "Kvarnlo"
    DetailPrint "$(LOGON_REMOVED_TEXT)"
  ${EndIf}

  Delete "$SMPROGRAMS\Kvarnlo.lnk"
  Delete "$INSTDIR\kvarnlo.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when empty: files the user put there stay
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; One short line each: the list cuts what is wider than the page.
  DetailPrint "$(KEPT_1_TEXT)"
  DetailPrint "$(KEPT_2_TEXT)"
  DetailPrint "$(KEPT_3_TEXT)"
  DetailPrint "$(KEPT_4_TEXT)"
  DetailPrint "$(KEPT_5_TEXT)"
SectionEnd
