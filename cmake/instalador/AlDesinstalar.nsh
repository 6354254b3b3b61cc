; Run by the uninstaller. It removes only what the installer put there: the
; user's plug-ins and the program's data under AppData stay.

; The PATH entry the installer added, when it is still the last one.
ClearErrors
ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
IfErrors velmorand_ruta_quitada
StrLen $1 ";$INSTDIR"
StrCpy $2 $0 "" -$1
StrCmp $2 ";$INSTDIR" 0 velmorand_ruta_quitada
  StrLen $3 $0
  IntOp $3 $3 - $1
  StrCpy $0 $0 $3
  WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" $0
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
velmorand_ruta_quitada:
