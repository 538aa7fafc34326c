// A dossier of a stored period as the program writes it, to look at (for example after a lab):
//
//   QT_QPA_PLATFORM=offscreen pv_dossier_pdf <database> <from> <to> <folder>   (times in seconds since the epoch)
//
// Prints the path of the PDF it wrote.
#include "app/PlatformTexts.h"
#include "core/store/SQLiteStore.h"
#include "reports/DossierService.h"

#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

using namespace pv;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    installPlatformTexts(); // the words of this platform, as the program says them
    if (argc != 5) {
        std::fprintf(stderr, "usage: pv_dossier_pdf <database> <from> <to> <folder>\n");
        return 2;
    }
    const double to = std::atof(argv[3]);
    auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(QString::fromLocal8Bit(argv[1])));
    PdfDossierService service(store, QStringLiteral("-"), [to] { return to; });
    const DossierRequest request{std::atof(argv[2]), to, false, QStringLiteral("HU")};
    bool done = false;
    std::exception_ptr error;
    QUrl url;
    asio::co_spawn(rt::QtExecutor(), service.create(request, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[4]))),
                   [&](std::exception_ptr e, QUrl u) {
                       error = e;
                       url = u;
                       done = true;
                   });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pv_dossier_pdf: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qUtf8Printable(url.toLocalFile()));
    return 0;
}
