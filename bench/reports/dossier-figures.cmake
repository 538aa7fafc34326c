# Not a benchmark: the figures of a dossier of a stored period, for the field trial's checks.
add_executable(pv_dossier_figures DossierFigures.cpp)
target_link_libraries(pv_dossier_figures PRIVATE pv_options PolvarineCore)

# Not a benchmark either: a dossier PDF of a stored period, to look at after a lab.
add_executable(pv_dossier_pdf DossierPdf.cpp)
target_link_libraries(pv_dossier_pdf PRIVATE pv_options polvarine_shell)
