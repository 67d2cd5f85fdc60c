#include "screens_fixture.h"
class TstScreenshome : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TstScreenshome)
#include "tst_screens_home.moc"
