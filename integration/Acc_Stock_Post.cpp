// TAccStockPost: see Acc_Stock_Post.h.
#include "integration/Acc_Stock_Post.h"

// Describes the stock posting screen and ties it to SisterSystem::Stock. Its message catalogues
// come from SisterPostCatalogues(), like those of the hotel and pharmacy screens.
const ScreenDef TAccStockPost::Def{
    .formClass = "TAccStockPost",
    .key = "Acc_Stock_Post",
    .english = "Stock Post records to accounts",
    .arabic = "ترحيل سندات  نظام المخازن للمحاسبة",
    .proc = "PostStockAccountTransActions",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = SisterPostCatalogues(),
};

TAccStockPost::TAccStockPost(TUniMainModule& module) : TSisterPostScreen(module, Def, SisterSystem::Stock) {}
