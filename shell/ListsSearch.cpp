// TListsSearch: see ListsSearch.h.
#include "shell/ListsSearch.h"

#include "core/session/Messages.h"

namespace {
namespace lists {

// Text number 1 is the default row source, fetched by FxOpen with GetStrE(1). Its :List_id is
// bound there from ListID.
constexpr MsgItem kFx[] = {
    {1, "dbList",
     "Select Lists.List_Id , Lists.Item_Id , Lists.Name_a , Lists.Name_e , Lists.Can_Del , Lists.Can_Edit "
     "From Lists where List_id = :List_id Order By Lists.Item_Id",
     MsgTexts::Sql},
};
// The name "Fx" has to match the one the constructor passes to catalogue().
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

}  // namespace lists
}  // namespace

const ScreenDef TListsSearch::Def{
    .formClass = "TListsSearch",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = lists::kCatalogues,
};

TListsSearch::TListsSearch(TUniMainModule& module)
    : ScreenForm(module, Def), Fx_(catalogue("Fx")), dbList_(addDataSet("dbList")) {
  setCaption(text("بحث فى قوائم البرنامج", "Setup program lists search"));
  setSize(460, 420);
  add<web::Panel>("FormCap", text("بحث فى قوائم البرنامج", "Search program lists"))->setAlign(web::Align::Top);
  web::Grid* grid = AddPickerGrid(*this, "GValueList", dbList_, [this] { btnOkClick(); });
  grid->addColumn("Item_Id", "#", "#", 60);
  grid->addColumn("Name_a", "الاسم", "Name", 320);
  AddOkCancelButtons(*this, "btnOk", text("موافق", "OK"), "btnCancel", text("اهمال", "Cancel"),
                     [this] { btnOkClick(); });
}

// Picks one of three row sources in a fixed order: Source, then HotelSource, then the program
// lists. When both sources are set, Source wins and ListID is not used.
void TListsSearch::FxOpen() {
  if (Source) {
    dbList_.setConnectionSource(Source);
    OpenPickerData(*this, dbList_, Statement, "DatabaseError");
    return;
  }
  // Bound once for both remaining paths, since the hotel statement and the catalogue text both use
  // :List_id.
  dbList_.params().set("List_id", ListID);
  if (HotelSource) {
    // The connection is switched before the data set opens, otherwise the hotel statement would
    // run on the default database.
    dbList_.setConnectionSource(HotelSource);
    dbList_.params().set("Hotel_ID", HotelID);
    OpenPickerData(*this, dbList_,
                   "Select List_Id, Item_Id, Name_a, Name_e From Lists Where Hotel_ID = :Hotel_ID And List_Id = "
                   ":List_id Order By Item_Id",
                   "DatabaseError");
    return;
  }
  OpenPickerData(*this, dbList_, Fx_.GetStrE(1), "DatabaseError");
}

// A data set that did not open is treated like an empty one.
void TListsSearch::btnOkClick() {
  if (dbList_.isActive() && dbList_.recordCount() > 0) {
    SelectedItem = static_cast<std::int32_t>(FieldAsInt(dbList_, "Item_Id"));
    const db::Value name = dbList_.field(isArabic() ? "Name_a" : "Name_e");
    SelectedName = name.toText();
  } else {
    // The form still closes with mrOk here, so a caller that acts on mrOk must also expect item 0.
    SelectedItem = 0;
    SelectedName.clear();
  }
  close(web::mrOk);
}

void SelectListItem(ListItemDone done, std::int32_t listId) {
  OpenDialog<TListsSearch>(
      [&](TListsSearch& list) {
        list.ListID = listId;
      },
      std::move(done));
}

void SelectHotelListItem(ListItemDone done, std::int32_t listId, std::function<db::Connection&()> source,
                         std::int32_t hotelId) {
  // The setup lambda captures the parameters by reference and so has to run within this call. What
  // the picker needs later is moved into its members.
  OpenDialog<TListsSearch>(
      [&](TListsSearch& list) {
        list.ListID = listId;
        list.HotelSource = std::move(source);
        list.HotelID = hotelId;
      },
      std::move(done));
}

void SelectRows(ListItemDone done, db::DataSet::ConnectionSource source, std::string statement) {
  OpenDialog<TListsSearch>(
      [&](TListsSearch& list) {
        list.Source = std::move(source);
        list.Statement = std::move(statement);
      },
      std::move(done));
}
