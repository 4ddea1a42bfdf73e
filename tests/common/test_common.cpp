#include "GUID.h"
#include "TestSupport.h"

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void guidForm()
    {
        const QString a = CreateGUID();
        QVERIFY(IsGUIDText(a));
        QVERIFY(a != CreateGUID());
    }
};

HV_TEST_MAIN(TestCommon)
#include "test_common.moc"
