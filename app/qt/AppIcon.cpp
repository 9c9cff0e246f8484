#include "app/qt/AppIcon.h"

namespace {

constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

}  // namespace

QIcon AppIcon() {
  // The resources live in a static library: register them before the first use.
  Q_INIT_RESOURCE(tallyscribe);
  QIcon icon;
  for (const int nSize : kIconSizes) {
    icon.addFile(QString(":/icons/tallyscribe-%1.png").arg(nSize), QSize(nSize, nSize));
  }
  return icon;
}
