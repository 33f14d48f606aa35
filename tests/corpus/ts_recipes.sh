# Recipes of the transport-stream corpus files, sourced by make_corpus.sh (which defines
# recipe, derived and the shared sources).
