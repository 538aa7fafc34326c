// The figures a dossier of a stored period quotes, printed one per line for a script to check:
//
//   pv_dossier_figures <database> <from> <to>      (times in seconds since the epoch)
//
// The provider's median and 95th percentile, the usage verdict's median, jitter and loss, each use's
// rating and the verdict's sentences, as DossierBuilder assembles them from the store.
#include "core/store/StoreDatabase.h"
#include "reports/DossierBuilder.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace pv;

namespace {
void print(const char* name, const std::optional<double>& value)
{
    if (value)
        std::printf("%s %.3f\n", name, *value);
    else
        std::printf("%s -\n", name);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: pv_dossier_figures <database> <from> <to>\n");
        return 2;
    }
    try {
        store::StoreDatabase database(StoreLocation::file(QString::fromLocal8Bit(argv[1])));
        const DossierRequest request{std::atof(argv[2]), std::atof(argv[3]), false, QStringLiteral("HU")};
        const DossierDocument doc = DossierBuilder::makeDocument(request, request.end, database, QStringLiteral("-"));
        print("providerMedianMs", doc.medianProviderMs);
        print("providerP95Ms", doc.p95ProviderMs);
        print("verdictMedianMs", doc.verdict.medianRtt);
        print("verdictJitterMs", doc.verdict.jitter);
        print("verdictLoss", doc.verdict.lossRatio);
        std::printf("samples %lld\n", static_cast<long long>(doc.sampleCount));
        for (UsageCapability u : allUsageCapabilities())
            std::printf("rating %s %s\n", qUtf8Printable(rawValue(u)), qUtf8Printable(rawValue(doc.verdict.rating(u))));
        for (const QString& sentence : doc.verdict.evidence)
            std::printf("evidence %s\n", qUtf8Printable(sentence));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pv_dossier_figures: %s\n", e.what());
        return 1;
    }
    return 0;
}
