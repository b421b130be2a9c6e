// An empty source for the link fixture.
