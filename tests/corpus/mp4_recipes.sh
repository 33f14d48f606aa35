# Recipes of the MP4 and QuickTime corpus files, sourced by make_corpus.sh (which defines
# recipe, derived and the shared sources).
