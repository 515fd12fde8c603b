#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchDepositFilesPage()
{
    PageStepNotBuilt(SiteCode::DepositFiles);
}
