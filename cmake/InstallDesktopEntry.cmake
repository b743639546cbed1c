# Run by `cmake --install`: writes the menu entry of the installed application folder into the
# user's applications folder, with the prefix chosen at install time.
#   OVISTRA_APP_DIR       the installed Ovistra.app (absolute)
#   OVISTRA_DATA_HOME     the user's data folder (applications/ and icons/ below it)
#   OVISTRA_ICON_SOURCE_DIR  the application icon: ovistra.svg and ovistra-<size>.png
set(desktop_dir "$ENV{DESTDIR}${OVISTRA_DATA_HOME}/applications")
set(icon_theme "$ENV{DESTDIR}${OVISTRA_DATA_HOME}/icons/hicolor")
set(icon_dir "${icon_theme}/scalable/apps")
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
file(COPY_FILE "${OVISTRA_ICON_SOURCE_DIR}/ovistra.svg" "${icon_dir}/ovistra.svg")
# The drawn sizes too: the small ones are drawn for their pixel grid, and some menus take no SVG.
foreach(size 16 22 24 32 48 64 128 256 512)
  set(sized_dir "${icon_theme}/${size}x${size}/apps")
  file(MAKE_DIRECTORY "${sized_dir}")
  file(COPY_FILE "${OVISTRA_ICON_SOURCE_DIR}/ovistra-${size}.png" "${sized_dir}/ovistra.png")
endforeach()
message(STATUS "Installing: ${desktop_dir}/ovistra.desktop")
message(STATUS "Installing: ${icon_dir}/ovistra.svg")
message(STATUS "Installing: ${icon_theme}/<size>x<size>/apps/ovistra.png")
