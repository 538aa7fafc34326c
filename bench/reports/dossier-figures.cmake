# Not a benchmark: the figures of a dossier of a stored period, for the field trial's checks.
add_executable(pv_dossier_figures DossierFigures.cpp)
target_link_libraries(pv_dossier_figures PRIVATE pv_options PolvarineCore)
