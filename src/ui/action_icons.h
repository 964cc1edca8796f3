#pragma once

#include <QIcon>

// The pictures of the window's image list, drawn rather than loaded so that the program needs
// no picture files for them. Index as in the image list: 0 disconnect, 1 open, 2 save, 3 read,
// 4 upload, 5 start demo, 6 stop demo, 7 password, 11 firmware; other indices give no picture.
QIcon actionIcon(int index);
