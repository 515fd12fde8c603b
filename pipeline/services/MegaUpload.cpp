#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchMegaUploadPage()
{
    PageStepNotBuilt(SiteCode::MegaUpload);
}
