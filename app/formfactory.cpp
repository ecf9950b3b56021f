// The form factory.
