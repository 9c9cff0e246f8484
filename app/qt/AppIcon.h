#pragma once

#include <QIcon>

// The application icon in all its sizes, from the embedded resources.
QIcon AppIcon();
