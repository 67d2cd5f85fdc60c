#include "screens_fixture.h"
class TstScreensupdate : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TstScreensupdate)
#include "tst_screens_update.moc"
