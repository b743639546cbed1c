# Run by `cmake --install`: writes the menu entry of the installed application folder into the
# user's applications folder, with the prefix chosen at install time.
#   OVISTRA_APP_DIR       the installed Ovistra.app (absolute)
#   OVISTRA_DATA_HOME     the user's data folder (applications/ and icons/ below it)
#   OVISTRA_ICON_SOURCE   the icon to place
set(desktop_dir "$ENV{DESTDIR}${OVISTRA_DATA_HOME}/applications")
set(icon_dir "$ENV{DESTDIR}${OVISTRA_DATA_HOME}/icons/hicolor/scalable/apps")
# Desktop entry quoting: the path in double quotes, with ", `, $ and \ escaped.
set(exec "${OVISTRA_APP_DIR}/bin/ovistra")
string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
string(REPLACE "\"" "\\\\\"" exec "${exec}")
string(REPLACE "`" "\\\\`" exec "${exec}")
string(REPLACE "$" "\\\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
file(MAKE_DIRECTORY "${desktop_dir}" "${icon_dir}")
file(WRITE "${desktop_dir}/ovistra.desktop"
"[Desktop Entry]
Type=Application
Name=Ovistra
Comment=Watch your screen in 3D on AR/XR glasses, a 3D TV or a projector
Comment[th]=ดูหน้าจอของคุณเป็น 3D บนแว่น AR/XR ทีวี 3D หรือโปรเจกเตอร์
Exec=\"${exec}\"
Icon=ovistra
Terminal=false
Categories=AudioVideo;Video;Utility;
StartupWMClass=ovistra
")
file(COPY_FILE "${OVISTRA_ICON_SOURCE}" "${icon_dir}/ovistra.svg")
message(STATUS "Installing: ${desktop_dir}/ovistra.desktop")
message(STATUS "Installing: ${icon_dir}/ovistra.svg")
