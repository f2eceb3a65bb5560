// Anchor of the packaged-files library; the files themselves are compiled-in resources.
int pondAssetsAnchor = 0;
