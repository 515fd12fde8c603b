#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchFileFactoryPage()
{
    PageStepNotBuilt(SiteCode::FileFactory);
}
