; Run at the end of the installation (CPack's core section), as the installer
; is elevated and per machine.

; The console front end's folder on the system's PATH, so that
; `velmorand-center lista` in a new console finds velmorand-center.com. NSIS
; strings hold 1024 characters: a longer PATH cannot be read whole (the read
; fails) and is left exactly as it is rather than cut.
ClearErrors
ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
IfErrors velmorand_ruta_hecha
StrCmp $0 "" velmorand_ruta_hecha
StrLen $1 $0
IntCmp $1 900 velmorand_ruta_cabe velmorand_ruta_cabe velmorand_ruta_larga
velmorand_ruta_larga:
  DetailPrint "El PATH del sistema es demasiado largo: no se añade $INSTDIR."
  Goto velmorand_ruta_hecha
velmorand_ruta_cabe:
  ; A reinstall over a previous one finds its own entry at the end already.
  StrLen $1 ";$INSTDIR"
  StrCpy $2 $0 "" -$1
  StrCmp $2 ";$INSTDIR" velmorand_ruta_hecha
  WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$0;$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=5000
velmorand_ruta_hecha:

; The window needs Microsoft's WebView2 runtime; its Evergreen registration is
; per machine (in the 32-bit view) or per user.
ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "pv"
StrCmp $0 "" 0 +2
  ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "pv"
StrCmp $0 "" velmorand_sin_webview2
StrCmp $0 "0.0.0.0" velmorand_sin_webview2 velmorand_con_webview2
velmorand_sin_webview2:
  DetailPrint "Falta el runtime de WebView2 de Microsoft."
  MessageBox MB_YESNO|MB_ICONINFORMATION "Velmorand Center necesita el runtime de WebView2 de Microsoft, que no está instalado en este equipo.$\n$\n¿Abrir ahora la página de descarga de Microsoft?" /SD IDNO IDNO velmorand_con_webview2
  ExecShell "open" "https://developer.microsoft.com/microsoft-edge/webview2/"
velmorand_con_webview2:
